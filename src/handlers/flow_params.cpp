/*
 * Answers the flow parameter endpoints: listing, reading, adding, editing, deleting and moving a
 * record. The two reads query the database directly. The writes open an OwnTransaction, do their
 * work through it and leave either by a commit or by one of its failure answers. Add, edit and
 * delete end in AuditAndCommit, which stores the audit entry with the change; a move commits by
 * itself.
 */
#include "handlers/flow_params.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>

#include "db/pq.h"
#include "db/record_format.h"
#include "handlers/answers.h"
#include "handlers/list_query.h"
#include "model/enums.h"
#include "model/flow_param.h"
#include "model/trace.h"

namespace pm::handlers {
namespace {

using model::AuditAction;
using model::FlowParam;

// The path's id; nothing when it is no decimal 64-bit integer.
std::optional<std::int64_t> PathId(const Context& c) {
  auto id = ParseInt(c.Var("id"), 10, 64);
  if (!id.ok()) return std::nullopt;
  return *id;
}

// Reads the record `id` in `tx`; the answer when it cannot (404 or 500).
std::optional<Result> ReadStored(OwnTransaction& tx, std::int64_t id, FlowParam& p) {
  // An empty return means that `p` is loaded and the handler may go on; a set one is the answer to
  // give at once.
  if (auto s = tx->Get(p, id); !s.ok())
    return db::IsNoRow(s.error()) ? tx.NotFound() : tx.Fail(s.error());
  return std::nullopt;
}

Result OneParam(const FlowParam& p) { return JsonResult({{"flowParam", db::ToJson(p)}}); }

// Inserts the change's audit entry in `tx`, built from the session's user.
utils::Status Audit(Context& c, OwnTransaction& tx, AuditAction action, const FlowParam& p) {
  // Null when the session has no user.
  const model::User* user = c.Session.User ? &*c.Session.User : nullptr;
  model::TraceEntry entry =
      model::NewTrace(user, action, model::AuditTarget::kFlowParam, p.Id, p.Name, c.clock);
  return tx->Insert(entry);
}

// Audits, commits and answers `done`; every failure answers 500.
Result AuditAndCommit(Context& c, OwnTransaction& tx, AuditAction action, const FlowParam& p,
                      Result done) {
  // The entry goes in before the commit, so the change and its audit entry are stored together or
  // not at all.
  if (auto s = Audit(c, tx, action, p); !s.ok()) return tx.Fail(s.error());
  if (auto s = tx.Commit(); !s.ok()) return tx.Fail(s.error());
  return done;
}

}  // namespace

Result flowParamList(Context& c) {
  auto params = PrepareParams(c.Qs.values());
  if (!params.ok()) return InternalError(params.error());
  auto st = PrepareRequest(c.Db, c.Db.TableName<FlowParam>(), QueryMode::kAll, params->segmentation,
                           params->filters, params->sorting);
  if (!st.ok()) return InternalError(st.error());
  std::vector<FlowParam> list;
  // The values travel in st->args, apart from the SQL text, so the two must be passed on as a
  // pair.
  if (auto s = c.Db.SelectArgs(list, st->sql, st->args); !s.ok()) return InternalError(s.error());
  return JsonResult({{"flowParams", ToJsonList(list)}});
}

Result flowParamInfo(Context& c) {
  const auto id = PathId(c);
  if (!id) return ResourceNotFound();
  FlowParam p;
  if (auto s = c.Db.Get(p, *id); !s.ok()) {
    return db::IsNoRow(s.error()) ? ResourceNotFound() : InternalError(s.error());
  }
  return OneParam(p);
}

Result flowParamAdd(Context& c) {
  FlowParam p;
  if (auto s = DecodeMember(c, "flowParam", p); !s.ok()) return InternalError(s.error());
  // Whatever id the body carried is dropped; a new record does not choose its own.
  p.Id = 0;
  c.log.Debugf("New flow param: {}", db::FormatRecordValues(p));
  // Opened only after the body is decoded, so a bad body has no transaction to undo.
  OwnTransaction tx(c);
  if (!tx.ok()) return InternalError(tx.error());
  if (auto s = tx->Insert(p); !s.ok()) return tx.Refuse(s.error());
  // OneParam(p) is evaluated after the insert, so the answer shows the record as Insert left it.
  return AuditAndCommit(c, tx, AuditAction::kCreate, p, OneParam(p));
}

Result flowParamEdit(Context& c) {
  const auto id = PathId(c);
  if (!id) return ResourceNotFound();
  OwnTransaction tx(c);
  if (!tx.ok()) return InternalError(tx.error());
  FlowParam p;
  if (auto failed = ReadStored(tx, *id, p)) return *failed;
  // Members absent from the body keep their stored values; the path names the record.
  if (auto s = DecodeMember(c, "flowParam", p); !s.ok()) return tx.Fail(s.error());
  // Must follow the decoding, since the body may name another id and would redirect the update.
  p.Id = *id;
  auto n = tx->Update(p);
  if (!n.ok()) return tx.Refuse(n.error());
  // Zero rows means the record found above no longer matched when the update ran.
  if (*n == 0) return tx.NotFound();
  return AuditAndCommit(c, tx, AuditAction::kUpdate, p, OneParam(p));
}

Result flowParamDel(Context& c) {
  const auto id = PathId(c);
  if (!id) return ResourceNotFound();
  OwnTransaction tx(c);
  if (!tx.ok()) return InternalError(tx.error());
  FlowParam p;
  // Loaded before the delete so that the audit entry can still give the record's name.
  if (auto failed = ReadStored(tx, *id, p)) return *failed;
  auto n = tx->Delete(p);
  if (!n.ok()) return tx.Fail(n.error());
  if (*n == 0) return tx.NotFound();
  return AuditAndCommit(c, tx, AuditAction::kDelete, p, NoContent());
}

Result flowParamMove(Context& c) {
  const auto id = PathId(c);
  if (!id) {
    c.log.Debugf("that not found !");
    return ResourceNotFound();
  }
  const std::string dir = c.request.FormValue("dir");
  OwnTransaction tx(c);
  if (!tx.ok()) return InternalError(tx.error());
  FlowParam moved;
  if (auto failed = ReadStored(tx, *id, moved)) return *failed;
  // The nearest order strictly below ("up") or above ("down") among all parameters.
  const std::string table = c.Db.TableName<FlowParam>();
  // With orders 1, 2 and 5, moving 5 "up" sorts the lower ones as 2, 1 and takes 2. The column is
  // quoted because ORDER is an SQL keyword, and the table name is formatted in because a
  // placeholder cannot stand for one.
  std::string sql;
  if (dir == "up") {
    sql =
        fmt::format("SELECT * FROM {} WHERE \"order\" < $1 ORDER BY \"order\" DESC LIMIT 1", table);
  } else if (dir == "down") {
    sql =
        fmt::format("SELECT * FROM {} WHERE \"order\" > $1 ORDER BY \"order\" ASC LIMIT 1", table);
  } else {
    // The transaction is already open here, so it is ended before answering.
    tx.Rollback();
    return Text("dir must be 'up' or 'down'", 400);
  }
  FlowParam neighbour;
  if (auto s = tx->SelectOne(neighbour, sql, moved.Order); !s.ok()) {
    // No row is the normal case for a record already first or last: nothing changes and the answer
    // is empty. Other errors are real failures.
    if (!db::IsNoRow(s.error())) return tx.Fail(s.error());
    tx.Rollback();
    return NoContent();
  }
  // Only these two records change: 5 and 2 trade places and the rest keep their orders. Both
  // updates share the transaction, so a failure of the second also undoes the first.
  std::swap(moved.Order, neighbour.Order);
  for (FlowParam* p : {&moved, &neighbour}) {
    if (auto n = tx->Update(*p); !n.ok()) return tx.Fail(n.error());
  }
  if (auto s = tx.Commit(); !s.ok()) return tx.Fail(s.error());
  // The moved record comes first, then its neighbour.
  db::JsonValue both = db::JsonValue::array({db::ToJson(moved), db::ToJson(neighbour)});
  return JsonResult({{"flowParam", std::move(both)}});
}

}  // namespace pm::handlers
