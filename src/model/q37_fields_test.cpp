#include "model/q37_fields.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/assert_ok.h"

namespace pm::model {
namespace {

using q37::ErrorCode;
using q37::RuleMode;
using q37::Step;
using q37::TransferStatus;

db::Cell TextCell(std::string_view text) { return db::Cell{false, db::CellKind::kText, text}; }
const db::Cell kNull{true, db::CellKind::kText, {}};

TEST(FieldTypesTest, TransferStatusIsStoredAsItsNumber) {
  const db::FieldType& t = db::TypeOf<TransferStatus>();
  EXPECT_EQ(t.name, "TransferStatus");
  EXPECT_EQ(t.sql_type, "varchar");
  TransferStatus s = TransferStatus::kCanceled;
  EXPECT_EQ(t.to_sql(t, &s), "98");
  s = static_cast<TransferStatus>(7);
  EXPECT_EQ(t.to_sql(t, &s), "7");

  PM_ASSERT_OK(t.from_sql(t, &s, TextCell("99")));
  EXPECT_EQ(s, TransferStatus::kStopped);
  PM_ASSERT_OK(t.from_sql(t, &s, db::Cell{false, db::CellKind::kInt, "6"}));
  EXPECT_EQ(s, TransferStatus::kDone);
  for (auto bad : {TextCell("done"), TextCell("256"), TextCell("-1"), kNull}) {
    s = TransferStatus::kRunning;
    EXPECT_FALSE(t.from_sql(t, &s, bad).ok()) << bad.Display();
    EXPECT_EQ(s, TransferStatus::kRunning);
  }
}

TEST(FieldTypesTest, RuleModeIsStoredByName) {
  const db::FieldType& t = db::TypeOf<RuleMode>();
  EXPECT_EQ(t.name, "RuleMode");
  EXPECT_EQ(t.sql_type, "varchar");
  RuleMode m = RuleMode::kNoop;
  EXPECT_EQ(t.to_sql(t, &m), "noop");
  m = static_cast<RuleMode>(9);
  EXPECT_EQ(t.to_sql(t, &m), "");

  PM_ASSERT_OK(t.from_sql(t, &m, TextCell("noop")));
  EXPECT_EQ(m, RuleMode::kNoop);
  PM_ASSERT_OK(t.from_sql(t, &m, db::Cell{false, db::CellKind::kBytes, "send+md5"}));
  EXPECT_EQ(m, RuleMode::kSendMd5);
  PM_ASSERT_OK(t.from_sql(t, &m, TextCell("7")));
  EXPECT_EQ(m, RuleMode::kUnknown);

  const auto null = t.from_sql(t, &m, kNull);
  ASSERT_FALSE(null.ok());
  EXPECT_EQ(null.error().message(), "Cannot convert '<nil>' to RuleMode");
  const auto number = t.from_sql(t, &m, db::Cell{false, db::CellKind::kInt, "3"});
  ASSERT_FALSE(number.ok());
  EXPECT_EQ(number.error().message(), "Cannot convert '3' to RuleMode");
}

TEST(FieldTypesTest, CsvCellsOfStatusAndMode) {
  const db::FieldType& st = db::TypeOf<TransferStatus>();
  const db::FieldType& mt = db::TypeOf<RuleMode>();
  ASSERT_NE(st.marshal_csv, nullptr);
  ASSERT_NE(mt.marshal_csv, nullptr);
  const auto s = TransferStatus::kCanceled;
  const auto m = RuleMode::kReceiveThrough;
  EXPECT_EQ(st.marshal_csv(st, &s), std::vector<std::string>{"canceled"});
  EXPECT_EQ(mt.marshal_csv(mt, &m), std::vector<std::string>{"receivethrough"});
  EXPECT_EQ(db::TypeOf<ErrorCode>().marshal_csv, nullptr);
}

// The shape of a server's transfer answer: members matched without regard
// to case, every vocabulary value read by its own reader.
struct Reported {
  ErrorCode Code;
  TransferStatus Status = TransferStatus::kUnknown;
  RuleMode Mode = RuleMode::kUnknown;
  Step LastStep = Step::kNoTask;
  static const db::RecordDesc& Describe() {
    static const auto desc = db::RecordDesc::Of<Reported>(
        "Reported", {
                        PM_FIELD(Reported, Code).Json("InfoStatus"),
                        PM_FIELD(Reported, Status).Json("UPDATEDINFO"),
                        PM_FIELD(Reported, Mode).Json("ModeTrans"),
                        PM_FIELD(Reported, LastStep).Json("GlobalLastStep"),
                    });
    return desc;
  }
};

TEST(FieldTypesTest, RecordsReadAndWriteTheVocabularyAsJson) {
  Reported r;
  const auto in = db::JsonValue::parse(
      R"({"infostatus": " K ", "UpdatedInfo": "done", "MODETRANS": 3, "GlobalLastStep": 2})");
  PM_ASSERT_OK(db::FromJson(r, in));
  EXPECT_EQ(r.Code.code(), "K");
  EXPECT_EQ(r.Status, TransferStatus::kDone);
  EXPECT_EQ(r.Mode, RuleMode::kSendMd5);
  EXPECT_EQ(r.LastStep, Step::kTransferTask);
  EXPECT_EQ(
      db::ToJson(r).dump(),
      R"({"InfoStatus":"EC_CANCELED_TRANSFER: Le transfert a été annulé par un administrateur",)"
      R"("UPDATEDINFO":"done","ModeTrans":"send+md5","GlobalLastStep":"TRANSFERTASK"})");

  // Null and values of other kinds fall back without failing the record.
  const auto odd = db::JsonValue::parse(
      R"({"InfoStatus": null, "UPDATEDINFO": [1], "ModeTrans": "99", "GlobalLastStep": "3"})");
  PM_ASSERT_OK(db::FromJson(r, odd));
  EXPECT_EQ(r.Code.code(), "");
  EXPECT_EQ(r.Status, TransferStatus::kUnknown);
  EXPECT_EQ(r.Mode, RuleMode::kUnknown);
  EXPECT_EQ(r.LastStep, Step::kUnknown);
}

}  // namespace
}  // namespace pm::model
