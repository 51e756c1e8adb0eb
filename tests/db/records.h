// Small records that exercise the table map.
#pragma once

#include <string>
#include <vector>

#include "db/column_types.h"
#include "db/enum.h"
#include "db/table_map.h"

namespace pm::dbtest {

// The records' enumerations, one per way an enumeration travels.
// By name everywhere and in CSV cells; a NULL cannot be read.
enum class Kind : std::uint8_t { kUnknown = 0, kQ37, kGwftp, kFtp, kGwsftp, kSftp };
// By name; a NULL leaves the value as it was; lookups see the name.
enum class Secure : std::uint8_t { kNo = 0, kImplicit, kExplicit };
// By name, never read from JSON; a value not in the table reads as "other".
enum class Action : std::uint8_t { kOther = 0, kCreate, kRead, kUpdate, kDelete };
// By name in the database, as its number in JSON, never read from JSON.
enum class Stage : std::uint8_t { kUnknown = 0, kPre, kPost, kError };

const db::EnumSpec& KindSpec();
const db::EnumSpec& SecureSpec();
const db::EnumSpec& ActionSpec();
const db::EnumSpec& StageSpec();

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
  dbtest::Kind Kind = Kind::kUnknown;
  dbtest::Secure Secure = Secure::kNo;
  dbtest::Action Action = Action::kOther;
  Stage When2 = Stage::kUnknown;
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

PM_DB_ENUM(pm::dbtest::Kind, pm::dbtest::KindSpec)
PM_DB_ENUM(pm::dbtest::Secure, pm::dbtest::SecureSpec)
PM_DB_ENUM(pm::dbtest::Action, pm::dbtest::ActionSpec)
PM_DB_ENUM(pm::dbtest::Stage, pm::dbtest::StageSpec)
