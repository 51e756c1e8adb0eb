// The audit trail: one row of `trace_entry` per operator action, written in
// the transaction of the change it records, so that it commits or rolls
// back with it. Entries are only ever inserted.
#pragma once

#include <cstdint>
#include <string>

#include "db/field.h"
#include "db/table_map.h"
#include "model/enums.h"
#include "utils/result.h"
#include "utils/time.h"

namespace pm::model {

struct User;

struct TraceEntry {
  std::int64_t Id = 0;
  AuditAction Action = AuditAction::kOther;
  AuditTarget Target = AuditTarget::kOther;
  std::int64_t ObjectId = 0;
  std::int64_t UserId = 0;
  std::string UserLogin;  // empty when the acting user was not found
  utils::Time Date;
  std::string ObjectName;
  std::string Details;

  static const db::RecordDesc& Describe();
  static void Register(db::TableMap& map);

  // Turns Date to UTC.
  utils::Status PreInsert(db::Executor& ex);
};

// Builds the entry (the acting user's login read through the process-wide
// table map, empty when it cannot be read) and inserts it with `ex`.
utils::Result<TraceEntry> CreateTrace(db::Executor& ex, AuditAction action, AuditTarget target,
                                      std::int64_t object_id, std::int64_t user_id,
                                      std::string object_name,
                                      const utils::Clock& clock = utils::SystemClock::Instance());

// Builds an entry without storing it; no user gives user id 0 and an
// empty login.
TraceEntry NewTrace(const User* user, AuditAction action, AuditTarget target,
                    std::int64_t object_id, std::string object_name,
                    const utils::Clock& clock = utils::SystemClock::Instance());

// The number of entries, counted through the process-wide table map; -1
// when the count fails.
std::int64_t GetNbLogs();

}  // namespace pm::model
