// What the endpoints that read and write one record share: the fixed
// answers, the record read from a request body, and a transaction of the
// endpoint's own that rolls back on every failure answered through it.
#pragma once

#include <memory>
#include <string_view>

#include "db/table_map.h"
#include "handlers/context.h"
#include "model/enums.h"
#include "utils/result.h"

namespace pm::handlers {

inline constexpr std::string_view kResourceNotFound = "La resource demandée n'a pas été trouvée";

// 404 with kResourceNotFound as plain text.
Result ResourceNotFound();
// 204 with an empty body.
Result NoContent();

// Decodes the request body, a JSON object, and fills `record` from its
// member `name` (absent or null: the record stays as it is; unknown
// members are ignored). A body that is no JSON object, or a member of the
// wrong type, is an error.
utils::Status DecodeMember(const Context& c, std::string_view name, const db::RecordDesc& desc,
                           void* record);
template <db::Record R>
utils::Status DecodeMember(const Context& c, std::string_view name, R& record) {
  return DecodeMember(c, name, R::Describe(), &record);
}

// A transaction begun on the table map, apart from the request's. Every
// answer made through Fail, Refuse or NotFound rolls it back first, and
// the destructor rolls back what was not committed.
class OwnTransaction {
 public:
  explicit OwnTransaction(Context& c);

  bool ok() const { return tx_ != nullptr; }
  const utils::Error& error() const { return *error_; }  // when !ok()
  db::Transaction* operator->() const { return tx_.get(); }
  db::Transaction& operator*() const { return *tx_; }

  utils::Status Commit() { return tx_->Commit(); }
  void Rollback();

  // 500 with the error's text.
  Result Fail(const utils::Error& e);
  Result Fail(std::string_view text);
  // A refused write: 400 {"errors": the validation error list} with
  // "Content-Type" "application/json"; any other error as Fail.
  Result Refuse(const utils::Error& e);
  Result NotFound();

  // Writes the change's audit entry (the acting user is the session's),
  // commits and answers `done`; a failure of either answers 500.
  Result Finish(const Context& c, model::AuditAction action, model::AuditTarget target,
                std::int64_t object_id, std::string object_name, Result done);

 private:
  std::unique_ptr<db::Transaction> tx_;
  std::optional<utils::Error> error_;
};

}  // namespace pm::handlers
