/*
 * Checks the enumerations both through their field types, as db::TypeOf returns them, and through
 * the direct functions String and the by-name lookups. Values outside the tables are made with
 * casts to reach the fallbacks.
 */
#include "model/enums.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/assert_ok.h"

namespace pm::model {
namespace {

template <class E>
E ReadJson(std::string_view text) {
  const db::FieldType& t = db::TypeOf<E>();
  // Starts from 5 so that a read that sets 0 can be told from one that leaves the value alone.
  E v = static_cast<E>(5);
  PM_EXPECT_OK(t.FromJson(&v, db::JsonValue::parse(text)));
  return v;
}

template <class E>
std::string WriteJson(E v) {
  const db::FieldType& t = db::TypeOf<E>();
  db::JsonValue j;
  t.ToJson(&v, j);
  return j.dump();
}

TEST(Enumerations, ReadByExactNameFromJson) {
  EXPECT_EQ(ReadJson<PartnerType>(R"("q37")"), PartnerType::kQ37);
  EXPECT_EQ(ReadJson<PartnerType>(R"("Q37")"), PartnerType::kUnknown);
  EXPECT_EQ(ReadJson<PartnerType>("null"), PartnerType::kUnknown);
  // Even a JSON number is no error: only names match, so it gives kUnknown.
  EXPECT_EQ(ReadJson<PartnerType>("7"), PartnerType::kUnknown);
  EXPECT_EQ(ReadJson<AuthentMode>(R"("password-certificate")"), AuthentMode::kPasswordCertificate);
  EXPECT_EQ(ReadJson<FtpMode>(R"("passive")"), FtpMode::kPassive);
  // Never read from JSON: the value stays.
  EXPECT_EQ(ReadJson<AuditAction>(R"("login")"), static_cast<AuditAction>(5));
}

TEST(Enumerations, UnknownValuesHaveTheirTypesFallbackName) {
  EXPECT_EQ(WriteJson(PartnerType::kUnknown), R"("unknown")");
  // 42 has no entry in the table, so the name comes from unknown_name.
  EXPECT_EQ(WriteJson(static_cast<AuditAction>(42)), R"("other")");
  EXPECT_EQ(WriteJson(static_cast<FtpSecure>(9)), R"("no")");
  EXPECT_EQ(String(static_cast<TaskWhen>(7)), "");
  EXPECT_EQ(String(TaskWhere::kReceiver), "receiver");
  const db::FieldType& t = db::TypeOf<AuditTarget>();
  AuditTarget target = AuditTarget::kAuthSource;
  EXPECT_EQ(t.MarshalCsv(&target), std::vector<std::string>{"auth_source"});
  // FtpMode does not set csv_by_name, so its field type has no CSV form of its own.
  EXPECT_FALSE(db::TypeOf<FtpMode>().has(db::FieldType::kMarshalCsv));
}

TEST(Enumerations, ByNameLookupsAreCaseSensitive) {
  EXPECT_EQ(ActionByName("logout"), AuditAction::kLogout);
  EXPECT_EQ(ActionByName("Logout"), AuditAction::kOther);
  EXPECT_EQ(TargetByName("flow_param"), AuditTarget::kFlowParam);
  EXPECT_EQ(PartnerTypeByName("gwsftp"), PartnerType::kGwsftp);
  EXPECT_EQ(TaskWhenByName("errortask"), TaskWhen::kErrorTask);
  EXPECT_EQ(FtpSecureByName("implicit"), FtpSecure::kImplicit);
  EXPECT_EQ(UpperPartnerTypes().at("GWSFTP"), 4);
  // The unknown type has no upper-case name, so a template condition cannot refer to it.
  EXPECT_EQ(UpperPartnerTypes().count("UNKNOWN"), 0u);
}

TEST(Enumerations, LookupsSeeFtpSecureByNameAndOthersByNumber) {
  const db::FieldType& fs = db::TypeOf<FtpSecure>();
  FtpSecure s = FtpSecure::kExplicit;
  ASSERT_TRUE(fs.has(db::FieldType::kToLookup));
  EXPECT_EQ(std::get<std::string>(*fs.ToLookup(&s)), "explicit");
  // One past kExplicit, the last entry: the lookup has no name to give and returns no value
  // instead of the fallback "no".
  s = static_cast<FtpSecure>(3);
  EXPECT_FALSE(fs.ToLookup(&s).has_value());
  const db::FieldType& am = db::TypeOf<AuthentMode>();
  AuthentMode m = AuthentMode::kPassword;
  EXPECT_FALSE(am.has(db::FieldType::kToLookup));
  // The scalar form is the number, widened to 64 bits.
  EXPECT_EQ(std::get<std::uint64_t>(am.ToScalar(&m)), 1u);
}

}  // namespace
}  // namespace pm::model
