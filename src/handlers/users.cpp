/*
 * Answers the list, read, create, update and delete requests for users. The two reads go straight
 * to the context's database. The three writes work in an OwnTransaction, and once it is open each
 * return goes through it: Finish with the audit details and the answer on success, NotFound, Fail
 * or Refuse otherwise. Create and update share ParseUser for decoding and hashing, and Shown for
 * what they log.
 */
#include "handlers/users.h"

#include <fmt/format.h>

#include <set>

#include "db/pq.h"
#include "db/record_format.h"
#include "handlers/answers.h"
#include "handlers/list_query.h"
#include "model/enums.h"
#include "model/user.h"

namespace pm::handlers {
namespace {

using model::User;

// Decodes {"user": {...}}; a new clear password becomes its bcrypt hash.
utils::Status ParseUser(Context& c, User& u) {
  PM_TRY(DecodeMember(c, "user", u));
  // Without a clear password, Password stays as decoded, so updateUser tests PasswordGen before it
  // copies Password.
  if (!u.PasswordGen.empty()) {
    PM_TRY_ASSIGN(u.Password, u.EncryptPassword());
  }
  return {};
}

// The record as the debug log shows it: no hash, no clear password.
std::string Shown(User u) {
  // u is a copy, so clearing it leaves the caller's record whole for the insert or update that
  // follows.
  u.Password.clear();
  u.PasswordGen.clear();
  return db::FormatRecord(u);
}

}  // namespace

Result userList(Context& c) {
  auto params = PrepareParams(c.Qs.values());
  if (!params.ok()) return InternalError(params.error());
  auto st = PrepareRequest(c.Db, c.Db.TableName<User>(), QueryMode::kAll, params->segmentation,
                           params->filters, params->sorting);
  if (!st.ok()) return InternalError(st.error());
  std::vector<User> users;
  if (auto s = c.Db.SelectArgs(users, st->sql, st->args); !s.ok()) return InternalError(s.error());
  return JsonResult({{"users", ToJsonList(users)}});
}

Result userInfo(Context& c) {
  auto id = ParseInt(c.Var("id"));
  if (!id.ok()) return InternalError(id.error());
  User u;
  if (auto s = c.Db.Get(u, *id); !s.ok()) {
    // Its groups or rights could not be read: the row itself was.
    if (u.Id != 0) return InternalError(s.error());
    return ResourceNotFound();
  }
  std::vector<model::Right> rights;
  // Skipped for a user without rights, because an empty "in ()" is not valid SQL; rights then
  // stays empty.
  if (!u.Rights.empty()) {
    std::string placeholders;
    db::Args args;
    for (std::int64_t right : u.Rights) {
      args.emplace_back(right);
      // The argument is added first, so args.size() is its 1-based placeholder number: two rights
      // give "$1,$2".
      placeholders += fmt::format("{}${}", placeholders.empty() ? "" : ",", args.size());
    }
    auto s = c.Db.SelectArgs(
        rights, fmt::format("SELECT * FROM rights where id in ({})", placeholders), args);
    if (!s.ok()) return InternalError(s.error());
  }
  return JsonResult({{"rights", ToJsonList(rights)}, {"user", db::ToJson(u)}});
}

Result newUser(Context& c) {
  User u;
  if (auto s = ParseUser(c, u); !s.ok()) return InternalError(s.error());
  c.log.Debugf("Creating user with data {}", Shown(u));
  OwnTransaction tx(c);
  if (!tx.ok()) return InternalError(tx.error());
  if (auto s = tx->Insert(u); !s.ok()) return tx.Refuse(s.error());
  // Built after Insert, so that the audit details and the 201 answer take the id the record has by
  // then.
  return tx.Finish(c, model::AuditAction::kCreate, model::AuditTarget::kUser, u.Id, u.Login,
                   JsonResult({{"user", db::ToJson(u)}}, 201));
}

Result updateUser(Context& c) {
  auto id = ParseInt(c.Var("id"));
  if (!id.ok()) return ResourceNotFound();
  OwnTransaction tx(c);
  if (!tx.ok()) return InternalError(tx.error());
  User stored;
  if (auto s = tx->SelectOne(stored, "SELECT * FROM users WHERE id=$1", *id); !s.ok()) {
    return db::IsNoRow(s.error()) ? tx.NotFound() : tx.Fail(s.error());
  }
  User request;
  if (auto s = ParseUser(c, request); !s.ok()) return tx.Fail(s.error());

  const bool himself = *id == c.Session.UserId;
  // Starting from the stored record means that a request field not copied below is ignored without
  // an error.
  User u = stored;  // id, login and own rights stay as stored
  u.Language = request.Language;
  // A user cannot change his own groups here; the groups he sends are dropped.
  if (!himself) u.Groups = request.Groups;
  if (stored.IsInternal()) {
    u.Firstname = request.Firstname;
    u.Lastname = request.Lastname;
    // Without a new clear password the stored hash is kept.
    if (!request.PasswordGen.empty()) u.Password = request.Password;
  } else if (!himself && !request.PasswordGen.empty()) {
    // An administrator's new password for a directory user makes him a
    // local user, as the client warns.
    u.Source = 0;
    u.Password = request.Password;
  }

  c.log.Debugf("Updating user id {} with data {}", *id, Shown(u));
  auto n = tx->Update(u);
  if (!n.ok()) return tx.Refuse(n.error());
  // No row changed although the read above found one, so the user is gone by now.
  if (*n == 0) return tx.NotFound();
  return tx.Finish(c, model::AuditAction::kUpdate, model::AuditTarget::kUser, u.Id, u.Login,
                   NoContent());
}

Result userDelete(Context& c) {
  auto id = ParseInt(c.Var("id"));
  if (!id.ok()) return ResourceNotFound();
  OwnTransaction tx(c);
  if (!tx.ok()) return InternalError(tx.error());
  User u;
  if (auto s = tx->Get(u, *id); !s.ok()) {
    return db::IsNoRow(s.error()) ? tx.NotFound() : tx.Fail(s.error());
  }
  // Held until the end of the transaction: a concurrent deletion of another
  // administrator waits, then sees this one's outcome.
  if (auto s = model::LockAdministrators(*tx); !s.ok()) return tx.Fail(s.error());
  std::vector<std::int64_t> admins;
  // Administrators are the members of a group that owns the access right on administration. The
  // lock has to be held before this read, or two deletions could each count the other's
  // administrator as remaining.
  if (auto s = tx->Select(admins,
                          "SELECT ug.user_id FROM user_groups ug "
                          "JOIN owner_rights o ON o.owner_type='group' AND o.owner_id=ug.group_id "
                          "JOIN rights r ON r.id=o.right_id "
                          "WHERE r.target='administration' AND r.action='access'");
      !s.ok()) {
    return tx.Fail(s.error());
  }
  // The join gives a row per matching group, so one user in two such groups comes back twice: 7, 7
  // must count as one administrator, not two.
  const std::set<std::int64_t> distinct(admins.begin(), admins.end());
  // Both conditions are needed: with one administrator left, other users can still be deleted.
  // Tested before the own-account rule, so a sole administrator deleting himself gets this
  // message.
  if (distinct.size() == 1 && distinct.contains(*id)) return tx.Fail("Can't delete last admin");
  if (*id == c.Session.UserId) return tx.Fail("Can't delete your own account");

  auto n = tx->Delete(u);
  if (!n.ok()) return tx.Fail(n.error());
  if (*n == 0) return tx.NotFound();
  return tx.Finish(c, model::AuditAction::kDelete, model::AuditTarget::kUser, u.Id, u.Login,
                   NoContent());
}

}  // namespace pm::handlers
