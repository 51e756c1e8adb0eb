#include "q37/rest/transfers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace pm::q37::rest {
namespace {

using Json = nlohmann::ordered_json;

TransferInfo Decode(const char* text) {
  auto infos = DecodeTransferInfos(Json::parse(text));
  EXPECT_TRUE(infos.ok()) << infos.error().message();
  EXPECT_EQ(infos->size(), 1u);
  return infos->front();
}

TEST(DecodeTransferInfos, MatchesMembersWithoutRegardToCase) {
  const TransferInfo t = Decode(R"([{
      "@model": "m", "globallaststep": 2, "RANK": 3, "blocksz": 65536,
      "originalname": "/data/in/f.txt", "FILEINFO": "a=1", "idrule": "R1",
      "modetrans": "send", "starttrans": 1700000000000, "stoptrans": 1700000002500,
      "infostatus": "T", "requester": "A", "REQUESTED": "B", "specialid": 42,
      "originalsize": -1, "updatedinfo": 4, "Unknown": {"x": [1]}}])");
  EXPECT_EQ(t.Model, "m");
  EXPECT_EQ(t.GlobalLastStep, Step::kTransferTask);
  EXPECT_EQ(t.Rank, 3);
  EXPECT_EQ(t.BlockSize, 65536);
  EXPECT_EQ(t.OriginalName, "/data/in/f.txt");
  EXPECT_EQ(t.FileInfo, "a=1");
  EXPECT_EQ(t.IdRule, "R1");
  EXPECT_EQ(t.ModeTrans, RuleMode::kSend);
  EXPECT_EQ(t.StartTrans, 1700000000000);
  EXPECT_EQ(t.StopTrans, 1700000002500);
  EXPECT_EQ(t.InfoStatus.code(), "T");
  EXPECT_EQ(t.Requester, "A");
  EXPECT_EQ(t.Requested, "B");
  EXPECT_EQ(t.SpecialId, 42);
  EXPECT_EQ(t.OriginalSize, -1);
  EXPECT_EQ(t.UpdatedInfo, TransferStatus::kError);
}

TEST(DecodeTransferInfos, VocabularyValuesFallBackAndNullsKeepZeroValues) {
  const TransferInfo t = Decode(R"([{"GlobalLastStep": "3", "ModeTrans": 99,
      "UPDATEDINFO": "DONE", "InfoStatus": "HH", "IDRULE": null, "Rank": null}])");
  EXPECT_EQ(t.GlobalLastStep, Step::kUnknown);
  EXPECT_EQ(t.ModeTrans, RuleMode::kUnknown);
  EXPECT_EQ(t.UpdatedInfo, TransferStatus::kUnknown);
  EXPECT_EQ(t.InfoStatus.code(), "");
  EXPECT_EQ(t.IdRule, "");
  EXPECT_EQ(t.Rank, 0);
  // An absent step is step 0; a null one is read as unknown.
  EXPECT_EQ(Decode("[{}]").GlobalLastStep, Step::kNoTask);
  EXPECT_EQ(Decode(R"([{"GlobalLastStep": null}])").GlobalLastStep, Step::kUnknown);
  EXPECT_EQ(Decode("[null]").SpecialId, 0);

  auto none = DecodeTransferInfos(Json());
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST(DecodeTransferInfos, RefusesMembersOfAnotherKind) {
  for (const char* text : {R"({"a":1})", R"("x")", R"([1])", R"([{"Rank":"3"}])",
                           R"([{"SPECIALID":1.5}])", R"([{"SPECIALID":18446744073709551615}])",
                           R"([{"IDRULE":7}])", R"([{"RetrieveMode":"true"}])"}) {
    EXPECT_FALSE(DecodeTransferInfos(Json::parse(text)).ok()) << text;
  }
}

TransferInfo Info() {
  TransferInfo t;
  t.SpecialId = 7;
  t.Requester = "A";
  t.Requested = "B";
  t.StartTrans = 1'700'000'000'000;
  t.StopTrans = 1'700'000'002'000;
  t.OriginalSize = 1000;
  t.ModeTrans = RuleMode::kSend;
  t.UpdatedInfo = TransferStatus::kDone;
  return t;
}

TEST(ToTransfer, ConvertsIdsTimesSizeAndSpeed) {
  TransferInfo info = Info();
  info.IdRule = "R";
  Transfer t = ToTransfer(info);
  EXPECT_EQ(t.Id, 7);
  EXPECT_EQ(t.IdStr, "7|A|B");
  EXPECT_EQ(t.Rule, "R");
  EXPECT_EQ(t.StartTime.UnixMilli(), 1'700'000'000'000);
  EXPECT_EQ(t.StartTime.zone(), utils::Zone::kLocal);
  EXPECT_EQ(t.EndTime.UnixMilli(), 1'700'000'002'000);
  EXPECT_EQ(t.Duration, std::chrono::seconds(2));
  EXPECT_DOUBLE_EQ(t.Speed, 500.0);
  EXPECT_EQ(t.Status, TransferStatus::kDone);
  EXPECT_EQ(t.StatusInfo, "");

  info.OriginalSize = -1;
  info.BlockSize = 65536;
  info.Rank = 3;
  EXPECT_EQ(ToTransfer(info).Size, 196608);
  info.OriginalSize = 0;
  EXPECT_EQ(ToTransfer(info).Size, 0);
  // Blocks whose product leaves 64 bits: the size stays unknown.
  const struct {
    std::int64_t block_size, rank, size;
  } products[] = {
      {std::int64_t{1} << 32, std::int64_t{1} << 31, -1},
      {std::numeric_limits<std::int64_t>::max(), 2, -1},
      {std::numeric_limits<std::int64_t>::min(), -1, -1},
      {-(std::int64_t{1} << 40), std::int64_t{1} << 30, -1},
      {std::int64_t{1} << 31, std::int64_t{1} << 31, std::int64_t{1} << 62},
  };
  info.OriginalSize = -1;
  for (const auto& p : products) {
    info.BlockSize = p.block_size;
    info.Rank = p.rank;
    EXPECT_EQ(ToTransfer(info).Size, p.size) << p.block_size << " * " << p.rank;
  }

  info.StopTrans = info.StartTrans - 1500;
  info.OriginalSize = 300;
  t = ToTransfer(info);
  EXPECT_EQ(t.Duration, std::chrono::milliseconds(-1500));
  EXPECT_DOUBLE_EQ(t.Speed, -200.0);

  // No time elapsed: speed 0 rather than infinity or not-a-number.
  info.StopTrans = info.StartTrans;
  for (std::int64_t size : {0, 300}) {
    info.OriginalSize = size;
    t = ToTransfer(info);
    EXPECT_TRUE(std::isfinite(t.Speed));
    EXPECT_EQ(t.Speed, 0.0);
  }

  info.StartTrans = -1;  // just before 1970
  EXPECT_EQ(ToTransfer(info).StartTime.UnixMilli(), -1);
}

TEST(ToTransfer, TakesTheLastElementOfTheFileName) {
  const struct {
    const char* name;
    const char* file;
  } cases[] = {
      {"/data/in/f.txt", "f.txt"}, {"C:\\data\\in\\f.txt", "f.txt"}, {"f.txt", "f.txt"},
      {"/data/in/", ""},           {"mixed\\dir/f.txt", "f.txt"},    {"a/b\\c", "b\\c"},
      {"", ""},
  };
  for (const auto& c : cases) {
    TransferInfo info = Info();
    info.OriginalName = c.name;
    EXPECT_EQ(ToTransfer(info).Filename, c.file) << c.name;
  }
}

TEST(ToTransfer, ReadsFileInformationWords) {
  TransferInfo info = Info();
  info.FileInfo = "a=1 b\tc=x=y\n d= a=2";
  const std::map<std::string, std::string> expected = {{"a", "2"}, {"c", "x=y"}, {"d", ""}};
  EXPECT_EQ(ToTransfer(info).FileInfo, expected);
  info.FileInfo = "a=1 b c=x=y";
  EXPECT_EQ(ToTransfer(info).FileInfo,
            (std::map<std::string, std::string>{{"a", "1"}, {"c", "x=y"}}));
}

TEST(ToTransfer, OriginAndDestinationFollowTheMode) {
  const struct {
    RuleMode mode;
    const char* origin;
    const char* destination;
  } cases[] = {
      {RuleMode::kSend, "A", "B"},           {RuleMode::kSendThroughMd5, "A", "B"},
      {RuleMode::kReceive, "B", "A"},        {RuleMode::kReceiveThrough, "B", "A"},
      {RuleMode::kReceiveThroughMd5, "B", "A"}, {RuleMode::kNoop, "", ""},
      {RuleMode::kUnknown, "", ""},          {static_cast<RuleMode>(9), "", ""},
  };
  for (const auto& c : cases) {
    TransferInfo info = Info();
    info.ModeTrans = c.mode;
    const Transfer t = ToTransfer(info);
    EXPECT_EQ(t.Origin, c.origin) << static_cast<int>(c.mode);
    EXPECT_EQ(t.Destination, c.destination) << static_cast<int>(c.mode);
    EXPECT_EQ(t.TransferMode, c.mode);
  }
}

TEST(ToTransfer, ErrorStatusIsRefinedByItsCode) {
  const struct {
    TransferStatus status;
    const char* code;
    Step last_step;
    TransferStatus expected;
    const char* info;
  } cases[] = {
      {TransferStatus::kError, "H", Step::kTransferTask, TransferStatus::kStopped, ""},
      {TransferStatus::kError, "K", Step::kTransferTask, TransferStatus::kCanceled, ""},
      {TransferStatus::kError, "T", Step::kTransferTask, TransferStatus::kError,
       "L'erreur suivante s'est produite durant l'étape TRANSFERTASK: EC_TRANSFER_ERROR: Une "
       "erreur s'est produite durant le transfert des données"},
      {TransferStatus::kError, "", Step::kUnknown, TransferStatus::kError,
       "L'erreur suivante s'est produite durant l'étape S_PM_UNKNOWN: EC_PM_UNKNOWN: Erreur "
       "inconnue de Plovo Manager"},
      {TransferStatus::kDone, "H", Step::kTransferTask, TransferStatus::kDone, ""},
      {TransferStatus::kRunning, "T", Step::kTransferTask, TransferStatus::kRunning, ""},
  };
  for (const auto& c : cases) {
    TransferInfo info = Info();
    info.UpdatedInfo = c.status;
    info.InfoStatus = ErrorCode(c.code);
    info.GlobalLastStep = c.last_step;
    const Transfer t = ToTransfer(info);
    EXPECT_EQ(t.Status, c.expected) << c.code;
    EXPECT_EQ(t.StatusInfo, c.info) << c.code;
  }
}

TEST(RequestBodies, WriteTheirMembersInOrderAndOnlyWhenSet) {
  EXPECT_EQ(ToJson(ListTransferRequest{}).dump(), R"({"LIMIT":0})");
  ListTransferRequest f;
  f.Limit = 50;
  f.AllStatus = f.InError = f.InTransfer = f.Done = f.Pending = f.OrderById = true;
  f.StartAfter = utils::Time::UnixUTC(1'700'000'000, 120'000'000);
  f.StartBefore = utils::Time::UnixUTC(1'700'000'100).InFixed(2 * 3600);
  f.StartId = -3;
  f.StopId = 9;
  f.Rule = "R";
  f.Partner = "P";
  f.Owner = "O";
  EXPECT_EQ(ToJson(f).dump(),
            R"({"LIMIT":50,"ALLSTATUS":true,"INERROR":true,"INTRANSFER":true,"DONE":true,)"
            R"("PENDING":true,"STARTTRANS":"2023-11-14T22:13:20.12Z",)"
            R"("STOPTRANS":"2023-11-15T00:15:00+02:00","ORDERBYID":true,"STARTID":-3,)"
            R"("STOPID":9,"IDRULE":"R","PARTNER":"P","OWNERREQ":"O"})");

  TransferControlRequest p{.Class = "c", .RequestUserPacket = 10, .Requester = "A",
                           .Requested = "B", .TransferId = 5};
  EXPECT_EQ(ToJson(p).dump(),
            R"({"@class":"c","requestUserPacket":10,"requester":"A","requested":"B","specialid":5})");
  p.RestartTime = 12;
  EXPECT_EQ(ToJson(p).dump(),
            R"({"@class":"c","requestUserPacket":10,"requester":"A","requested":"B",)"
            R"("specialid":5,"restarttime":12})");
}

}  // namespace
}  // namespace pm::q37::rest
