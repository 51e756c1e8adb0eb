#include "model/q37_fields.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/assert_ok.h"

namespace pm::model {
namespace {

using q37::ErrorCode;
using q37::RuleMode;
using q37::Step;
using q37::TransferStatus;

db::Cell TextCell(std::string_view text) { return db::Cell{false, db::CellKind::kText, text}; }
db::Cell IntCell(std::string_view text) { return db::Cell{false, db::CellKind::kInt, text}; }
const db::Cell kNull{true, db::CellKind::kText, {}};

// How a vocabulary type is stored and exported.
template <class T>
struct Stored {
  std::string_view name;
  std::vector<std::pair<T, std::string>> written;  // value, its database text
  std::vector<std::pair<db::Cell, T>> read;        // cell, the value read from it
  // Cells refused, each with its error text ("": any), the value untouched.
  std::vector<std::pair<db::Cell, std::string>> refused;
  std::pair<T, std::string> csv;  // value, its CSV cell
};

template <class T>
void ExpectStored(const Stored<T>& c, T untouched) {
  SCOPED_TRACE(c.name);
  const db::FieldType& t = db::TypeOf<T>();
  EXPECT_EQ(t.name, c.name);
  EXPECT_EQ(t.sql_type, "varchar");
  for (const auto& [value, text] : c.written) {
    EXPECT_EQ(t.ToSql(&value), text) << text;
  }
  for (const auto& [cell, expected] : c.read) {
    T v = untouched;
    PM_EXPECT_OK(t.FromSql(&v, cell)) << cell.Display();
    EXPECT_EQ(v, expected) << cell.Display();
  }
  for (const auto& [cell, message] : c.refused) {
    T v = untouched;
    const auto s = t.FromSql(&v, cell);
    ASSERT_FALSE(s.ok()) << cell.Display();
    if (!message.empty()) {
      EXPECT_EQ(s.error().message(), message);
    }
    EXPECT_EQ(v, untouched) << cell.Display();
  }
  ASSERT_TRUE(t.has(db::FieldType::kMarshalCsv));
  EXPECT_EQ(t.MarshalCsv(&c.csv.first), std::vector<std::string>{c.csv.second});
}

TEST(FieldTypesTest, StatusAndModeAreStoredAndExportedAsTheirVocabulary) {
  // The status as its number, read from text or integer cells.
  ExpectStored<TransferStatus>(
      {.name = "TransferStatus",
       .written = {{TransferStatus::kCanceled, "98"}, {static_cast<TransferStatus>(7), "7"}},
       .read = {{TextCell("99"), TransferStatus::kStopped}, {IntCell("6"), TransferStatus::kDone}},
       .refused =
           {{TextCell("done"), ""}, {TextCell("256"), ""}, {TextCell("-1"), ""}, {kNull, ""}},
       .csv = {TransferStatus::kCanceled, "canceled"}},
      TransferStatus::kRunning);
  // The mode by name; a text it does not know reads as unknown.
  ExpectStored<RuleMode>(
      {.name = "RuleMode",
       .written = {{RuleMode::kNoop, "noop"}, {static_cast<RuleMode>(9), ""}},
       .read = {{TextCell("noop"), RuleMode::kNoop},
                {db::Cell{false, db::CellKind::kBytes, "send+md5"}, RuleMode::kSendMd5},
                {TextCell("7"), RuleMode::kUnknown}},
       .refused = {{kNull, "Cannot convert '<nil>' to RuleMode"},
                   {IntCell("3"), "Cannot convert '3' to RuleMode"}},
       .csv = {RuleMode::kReceiveThrough, "receivethrough"}},
      RuleMode::kSend);
  // Error codes have no CSV form of their own.
  EXPECT_FALSE(db::TypeOf<ErrorCode>().has(db::FieldType::kMarshalCsv));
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
