/*
 * Answers the endpoints that manage groups and those that read rights. Reads go straight to the
 * database. Each group write opens an OwnTransaction, works through it and ends in Finish, which
 * is given the audit action, the target and the success answer, or in one of the transaction's
 * failure answers. Deleting also takes the administrators' lock before it runs its guard query,
 * and that order has to stay.
 */
#include "handlers/groups.h"

#include "db/pq.h"
#include "db/record_format.h"
#include "handlers/answers.h"
#include "handlers/list_query.h"
#include "model/enums.h"
#include "model/user.h"

namespace pm::handlers {
namespace {

using model::Group;

constexpr std::string_view kLastAdminGroup =
    "Impossible de supprimer le dernier groupe d'administrateurs";

// Decodes {"group": {...}} into the id, name, users and rights.
utils::Status ParseGroup(Context& c, Group& g) {
  // Decoded into a separate record so that only the four fields below reach `g`; a decoding error
  // returns before `g` is touched.
  Group body;
  PM_TRY(DecodeMember(c, "group", body));
  g.Id = body.Id;
  g.Name = std::move(body.Name);
  g.Users = std::move(body.Users);
  g.Rights = std::move(body.Rights);
  return {};
}

}  // namespace

Result groupList(Context& c) {
  auto params = PrepareParams(c.Qs.values());
  if (!params.ok()) return InternalError(params.error());
  auto st = PrepareRequest(c.Db, c.Db.TableName<Group>(), QueryMode::kAll, params->segmentation,
                           params->filters, params->sorting);
  if (!st.ok()) return InternalError(st.error());
  std::vector<Group> groups;
  // `groups` stays empty when nothing matches, and the answer is then an empty list rather than an
  // error.
  if (auto s = c.Db.SelectArgs(groups, st->sql, st->args); !s.ok()) return InternalError(s.error());
  return JsonResult({{"groups", ToJsonList(groups)}});
}

Result groupInfo(Context& c) {
  auto id = ParseInt(c.Var("id"));
  if (!id.ok()) return InternalError(id.error());
  // The test below relies on a new Group having id 0: a non-zero id after a failed Get shows that
  // the row was loaded.
  Group g;
  if (auto s = c.Db.Get(g, *id); !s.ok()) {
    // Its users or rights could not be read: the row itself was.
    if (g.Id != 0) return InternalError(s.error());
    return ResourceNotFound();
  }
  return JsonResult({{"group", db::ToJson(g)}});
}

Result groupCreate(Context& c) {
  Group g;
  if (auto s = ParseGroup(c, g); !s.ok()) return InternalError(s.error());
  c.log.Debugf("Creating group with data {}", db::FormatRecord(g));
  // The body is decoded before this, so a bad one is answered without opening a transaction.
  OwnTransaction tx(c);
  if (!tx.ok()) return InternalError(tx.error());
  if (auto s = tx->Insert(g); !s.ok()) return tx.Refuse(s.error());
  // The JSON is built after the insert, so it shows the group as Insert left it.
  return tx.Finish(c, model::AuditAction::kCreate, model::AuditTarget::kGroup, g.Id, g.Name,
                   JsonResult({{"group", db::ToJson(g)}}, 201));
}

Result updateGroup(Context& c) {
  auto id = ParseInt(c.Var("id"));
  if (!id.ok()) return ResourceNotFound();
  OwnTransaction tx(c);
  if (!tx.ok()) return InternalError(tx.error());
  Group stored;
  // Only checks that the group exists, and comes before the body is parsed, so an unknown id
  // answers not found even with a bad body.
  if (auto s = tx->SelectOne(stored, "SELECT * FROM groups WHERE id=$1", *id); !s.ok()) {
    return db::IsNoRow(s.error()) ? tx.NotFound() : tx.Fail(s.error());
  }
  // Nothing of the stored group is kept but its id.
  Group g;
  if (auto s = ParseGroup(c, g); !s.ok()) return tx.Fail(s.error());
  // ParseGroup has just copied the body's id into `g`; the path's id must win, or another group
  // would be updated.
  g.Id = *id;
  c.log.Debugf("Updating group id {} with data {}", *id, db::FormatRecord(g));
  auto n = tx->Update(g);
  if (!n.ok()) return tx.Refuse(n.error());
  // No row was changed, so the group read above was gone by the time of the update.
  if (*n == 0) return tx.NotFound();
  return tx.Finish(c, model::AuditAction::kUpdate, model::AuditTarget::kGroup, g.Id, g.Name,
                   NoContent());
}

Result deleteGroup(Context& c) {
  auto id = ParseInt(c.Var("id"));
  if (!id.ok()) return ResourceNotFound();
  OwnTransaction tx(c);
  if (!tx.ok()) return InternalError(tx.error());
  Group g;
  // Loads the name for the audit entry, and turns away an unknown id before the lock is taken.
  if (auto s = tx->Get(g, *id); !s.ok()) {
    return db::IsNoRow(s.error()) ? tx.NotFound() : tx.Fail(s.error());
  }
  // Held until the end of the transaction, so that the guards below and
  // the delete hook see the outcome of a concurrent administrators' write.
  if (auto s = model::LockAdministrators(*tx); !s.ok()) return tx.Fail(s.error());
  std::vector<std::int64_t> owners;
  // Owners are told apart by type as well as id; without the owner_type filter another kind of
  // owner with the same number could pass for this group.
  if (auto s =
          tx->Select(owners,
                     "SELECT owner_id FROM owner_rights WHERE owner_type='group' AND right_id IN "
                     "(SELECT id FROM rights WHERE target='administration')");
      !s.ok()) {
    return tx.Fail(s.error());
  }
  if (owners.size() == 1 && owners.front() == *id) {
    // Ending the transaction also gives up the administrators' lock before the refusal is
    // answered.
    tx.Rollback();
    return JsonResult(
        {{"errors", db::JsonValue{{"last_admin", db::JsonValue::array({kLastAdminGroup})}}}}, 400);
  }
  auto n = tx->Delete(g);
  if (!n.ok()) return tx.Refuse(n.error());
  if (*n == 0) return tx.NotFound();
  return tx.Finish(c, model::AuditAction::kDelete, model::AuditTarget::kGroup, g.Id, g.Name,
                   NoContent());
}

Result rightList(Context& c) {
  const std::string action = c.Qs.Get("action"), target = c.Qs.Get("target");
  std::vector<model::Right> rights;
  utils::Status s;
  // The filter applies only when both values are given: with "action" alone it is ignored and the
  // whole list comes back.
  if (!action.empty() && !target.empty()) {
    s = c.Db.Select(rights,
                    "SELECT * FROM rights WHERE action=$1 AND target=$2 ORDER BY show_order ASC",
                    action, target);
  } else {
    s = c.Db.Select(rights, "SELECT * FROM rights ORDER BY show_order ASC");
  }
  // Both branches leave their outcome in `s`, so this one check covers them.
  if (!s.ok()) return InternalError(s.error());
  return JsonResult({{"rights", ToJsonList(rights)}});
}

Result rightInfo(Context& c) {
  auto id = ParseInt(c.Var("id"));
  if (!id.ok()) return InternalError(id.error());
  model::Right r;
  if (auto s = c.Db.Get(r, *id); !s.ok()) return ResourceNotFound();
  return JsonResult({{"right", db::ToJson(r)}});
}

}  // namespace pm::handlers
