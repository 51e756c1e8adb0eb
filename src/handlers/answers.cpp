/*
 * Builds the fixed answers, decodes one record from a JSON request body, and runs a write in a
 * transaction separate from the request's. A caller checks ok() after construction, works through
 * the transaction, and ends with Finish or with a failure answer that rolls back before its Result
 * is built. Finish dereferences the transaction, so a failed begin must not reach it.
 */
#include "handlers/answers.h"

#include <nlohmann/json.hpp>

#include "model/trace.h"
#include "model/validation.h"

namespace pm::handlers {

Result ResourceNotFound() { return Text(std::string(kResourceNotFound), 404); }

Result NoContent() { return Result{std::monostate{}, 204, {}}; }

utils::Status DecodeMember(const Context& c, std::string_view name, const db::RecordDesc& desc,
                           void* record) {
  db::JsonValue body;
  try {
    body = db::JsonValue::parse(c.request.body);
  } catch (const db::JsonValue::parse_error& e) {
    return utils::Error(std::string("Cannot read the request body: ") + e.what());
  }
  if (!body.is_object())
    return utils::Error("Cannot read the request body: it is not a JSON object");
  auto member = body.find(name);
  // An absent member counts as success, so the caller cannot tell it from one that was decoded.
  if (member == body.end()) return {};
  return db::FromJson(desc, record, *member);
}

OwnTransaction::OwnTransaction(Context& c) {
  auto tx = c.Db.Begin();
  if (tx.ok()) {
    tx_ = std::move(*tx);
  } else {
    // Exactly one of tx_ and error_ is set, which is why error() may be read only when ok() is
    // false.
    error_ = tx.error();
  }
}

void OwnTransaction::Rollback() {
  // The guard makes this harmless after a failed begin, a commit or an earlier rollback.
  if (tx_ && !tx_->done()) (void)tx_->Rollback();
}

Result OwnTransaction::Fail(const utils::Error& e) {
  Rollback();
  return InternalError(e);
}

Result OwnTransaction::Fail(std::string_view text) {
  Rollback();
  return InternalError(text);
}

Result OwnTransaction::Refuse(const utils::Error& e) {
  Rollback();
  if (const auto* v = e.As<model::ValidationErrors>())
    return JsonResult({{"errors", v->ToJson()}}, 400);
  return InternalError(e);
}

Result OwnTransaction::NotFound() {
  Rollback();
  return ResourceNotFound();
}

Result OwnTransaction::Finish(const Context& c, model::AuditAction action,
                              model::AuditTarget target, std::int64_t object_id,
                              std::string object_name, Result done) {
  // The audit entry goes into the same transaction as the change, so neither is committed without
  // the other.
  auto trace = model::CreateTrace(*tx_, action, target, object_id, c.Session.UserId,
                                  std::move(object_name), c.clock);
  if (!trace.ok()) return Fail(trace.error());
  if (auto s = tx_->Commit(); !s.ok()) return InternalError(s.error());
  return done;
}

}  // namespace pm::handlers
