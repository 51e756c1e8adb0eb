// Small records that exercise the table map.
#pragma once

#include <string>
#include <vector>

#include "db/column_types.h"
#include "db/table_map.h"
#include "model/enums.h"

namespace pm::dbtest {

// What the hooks saw, in order.
std::vector<std::string>& Journal();

struct Item {
  std::int64_t Id = 0;
  std::string Name;
  db::NullString Note;
  db::NullInt64 Count;
  db::NullTime When;
  db::Json Data;
  db::StringArray Tags;
  bool Flag = false;
  double Speed = 0;
  std::int32_t Small = 0;
  utils::Time Created;
  model::PartnerType Kind = model::PartnerType::kUnknown;
  model::FtpSecure Secure = model::FtpSecure::kNo;
  model::AuditAction Action = model::AuditAction::kOther;
  model::TaskWhen When2 = model::TaskWhen::kUnknown;
  std::string Password;
  std::string Transient;        // not stored
  bool FailPostInsert = false;  // not described

  static const db::RecordDesc& Describe();
  utils::Status PreInsert(db::Executor&);
  utils::Status PostInsert(db::Executor&);
  utils::Status PreUpdate(db::Executor&);
  utils::Status PostUpdate(db::Executor&);
  utils::Status PreDelete(db::Executor&);
  utils::Status PostDelete(db::Executor&);
  utils::Status PostGet(db::Executor&);
};

// A composite key.
struct Pair {
  std::int64_t FlowId = 0;
  std::int64_t PartnerId = 0;
  std::string Label;

  static const db::RecordDesc& Describe();
};

// A record without PostGet whose reads select fewer columns.
struct Small {
  std::int64_t Id = 0;
  std::string Name;
  static const db::RecordDesc& Describe();
};

void RegisterTestTables(db::TableMap& m);

}  // namespace pm::dbtest
