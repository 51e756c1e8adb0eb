// Hop contexts made of rule generation's own records, and a record holding
// one field of every kind Resolve tells apart. For the tests, the fuzz
// target and the benchmark.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/column_types.h"
#include "db/field.h"
#include "model/enums.h"
#include "model/partner.h"
#include "model/rule_generation.h"
#include "utils/result.h"
#include "utils/time.h"

namespace pm::rtpl::expr::testing {

using model::Partner;

struct Inner {
  std::string inner_field;
  static const db::RecordDesc& Describe();
};

// A field of every kind, named after its kind.
struct Kinds {
  bool b = false;
  std::int8_t i8 = 0;
  std::int16_t i16 = 0;
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  double f64 = 0;
  std::string s;
  std::string ete;  // declared as "été"
  utils::Time t;
  db::NullInt64 ni;
  db::NullString ns;
  db::NullTime nt;
  db::StringArray sa;
  db::Json js;
  model::FtpSecure secure = model::FtpSecure::kNo;
  model::PartnerType ptype = model::PartnerType::kUnknown;
  model::AuthentMode authent = model::AuthentMode::kNo;
  std::vector<std::int32_t> ints;
  std::vector<std::uint64_t> uints;
  std::vector<std::string> texts;
  std::vector<model::FtpSecure> secures;
  std::vector<db::NullString> nullable_texts;
  std::vector<std::vector<std::int64_t>> nested;
  std::vector<double> floats;
  std::map<std::string, std::int64_t> counts;
  std::map<std::string, std::string> names;
  std::map<std::string, Inner> inners;
  Partner record;
  std::shared_ptr<Partner> ref;
  std::shared_ptr<Partner> none;
  std::vector<Partner> records;
  std::vector<std::shared_ptr<Partner>> refs;
  Inner embedded;

  static const db::RecordDesc& Describe();
};

// A hop context as rule generation starts each one: the partner types and
// nothing else.
model::TemplateData EmptyHop();

// A hop of a flow F going from an FTP client (1) through a GWFTP gateway
// (2) and a Q37 relay (3) to a Q37 server (4) and an SFTP server (5): the
// hop 3 -> 4 seen while its task for the next hop 4 -> 5 is expanded.
model::TemplateData SampleHop();

}  // namespace pm::rtpl::expr::testing
