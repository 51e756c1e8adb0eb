/*
 * Tests a transfer record's path from server JSON to TransferInfo to Transfer, then the JSON of
 * the requests and the paging of long listings. Conversion tests start from the same valid record,
 * Info(), and change only the fields under test. Paging tests run TransferPager against Window, an
 * in-memory server that logs the requests it gets; Drain calls Next until the pager is done and
 * records the ids of each page. Expected pages, limits and time bounds are therefore read from two
 * sides: what the pager gave out and what it asked for.
 */
#include "q37/rest/transfers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "tests/support/assert_ok.h"
#include "tests/support/buffer_sink.h"

namespace pm::q37::rest {
namespace {

using Json = nlohmann::ordered_json;

// Takes an array holding exactly one record; empty and null listings call DecodeTransferInfos
// directly instead.
TransferInfo Decode(const char* text) {
  auto infos = DecodeTransferInfos(Json::parse(text));
  PM_EXPECT_OK(infos);
  EXPECT_EQ(infos->size(), 1u);
  return infos->front();
}

TEST(DecodeTransferInfos, MatchesMembersWithoutRegardToCase) {
  // Key case varies between members on purpose, and the unlisted "Unknown" member with nested
  // content must be skipped without failing the record. Numbers select vocabulary values here:
  // step 2 is kTransferTask and status 4 is kError, while the mode comes by name.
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
  // Decoding keeps -1 as it came; replacing it with a computed size is left to ToTransfer.
  EXPECT_EQ(t.OriginalSize, -1);
  EXPECT_EQ(t.UpdatedInfo, TransferStatus::kError);
}

TEST(DecodeTransferInfos, VocabularyValuesFallBackAndNullsKeepZeroValues) {
  // Each vocabulary value misses for its own reason: the step parser does not strip quotes, so "3"
  // is no number; 99 is above the largest numeric mode; names match by exact case, so "DONE" is
  // not "done"; and "HH" has no row in the code table. None of them fails the record.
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
  // A null element still counts as one record, with its fields left at zero.
  EXPECT_EQ(Decode("[null]").SpecialId, 0);

  // A null document means an empty listing, not an error.
  auto none = DecodeTransferInfos(Json());
  PM_ASSERT_OK(none);
  EXPECT_TRUE(none->empty());
}

TEST(DecodeTransferInfos, RefusesMembersOfAnotherKind) {
  // Unlike vocabulary values, plain members are strict. The first three texts have the wrong shape
  // outside the record; the others give a quoted number, a fraction, 2^64-1 (too large for a
  // signed 64-bit id), a number for a string and a string for a boolean. One bad member refuses
  // the whole listing.
  for (const char* text : {R"({"a":1})", R"("x")", R"([1])", R"([{"Rank":"3"}])",
                           R"([{"SPECIALID":1.5}])", R"([{"SPECIALID":18446744073709551615}])",
                           R"([{"IDRULE":7}])", R"([{"RetrieveMode":"true"}])"}) {
    EXPECT_FALSE(DecodeTransferInfos(Json::parse(text)).ok()) << text;
  }
}

// Baseline record for the conversion tests: 1000 bytes in 2 seconds of a finished send from A to
// B. Speed and origin expectations below depend on these values.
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
  // The instant must stay the same while the zone becomes local, so both are checked.
  EXPECT_EQ(t.StartTime.zone(), utils::Zone::kLocal);
  EXPECT_EQ(t.EndTime.UnixMilli(), 1'700'000'002'000);
  EXPECT_EQ(t.Duration, std::chrono::seconds(2));
  // Speed is bytes per second: 1000 / 2 s = 500.
  EXPECT_DOUBLE_EQ(t.Speed, 500.0);
  EXPECT_EQ(t.Status, TransferStatus::kDone);
  EXPECT_EQ(t.StatusInfo, "");

  // With a size of -1, the size is estimated as block size times rank: 65536 * 3 = 196608.
  info.OriginalSize = -1;
  info.BlockSize = 65536;
  info.Rank = 3;
  EXPECT_EQ(ToTransfer(info).Size, 196608);
  // Zero is a real size, so the block estimate must not replace it even though BlockSize and Rank
  // are still set.
  info.OriginalSize = 0;
  EXPECT_EQ(ToTransfer(info).Size, 0);
  // Blocks whose product leaves 64 bits: the size stays unknown.
  const struct {
    // The first product is 2^63, one more than the largest signed 64-bit value; the minimum times
    // -1 gives the same number, an overflow that a check on positive factors alone would miss. The
    // fourth, -2^70, leaves the range at the negative end. The last, 2^62, fits and must not be
    // refused.
    std::int64_t block_size, rank, size;
  } products[] = {
      {std::int64_t{1} << 32, std::int64_t{1} << 31, -1},
      {std::numeric_limits<std::int64_t>::max(), 2, -1},
      {std::numeric_limits<std::int64_t>::min(), -1, -1},
      {-(std::int64_t{1} << 40), std::int64_t{1} << 30, -1},
      {std::int64_t{1} << 31, std::int64_t{1} << 31, std::int64_t{1} << 62},
  };
  // Puts back the unknown size, since the zero set above would bypass the block product.
  info.OriginalSize = -1;
  for (const auto& p : products) {
    info.BlockSize = p.block_size;
    info.Rank = p.rank;
    EXPECT_EQ(ToTransfer(info).Size, p.size) << p.block_size << " * " << p.rank;
  }

  // A stop before the start is not clamped: 300 bytes over -1.5 s gives a speed of -200.
  info.StopTrans = info.StartTrans - 1500;
  info.OriginalSize = 300;
  t = ToTransfer(info);
  EXPECT_EQ(t.Duration, std::chrono::milliseconds(-1500));
  EXPECT_DOUBLE_EQ(t.Speed, -200.0);

  // No time elapsed: speed 0 rather than infinity or not-a-number.
  info.StopTrans = info.StartTrans;
  // Both sizes matter, because in floating point 0 / 0 is not-a-number while 300 / 0 is infinity.
  for (std::int64_t size : {0, 300}) {
    info.OriginalSize = size;
    t = ToTransfer(info);
    EXPECT_TRUE(std::isfinite(t.Speed));
    EXPECT_EQ(t.Speed, 0.0);
  }

  // Negative times are valid instants here and -1 must survive the conversion, not be taken for
  // "no time".
  info.StartTrans = -1;  // just before 1970
  EXPECT_EQ(ToTransfer(info).StartTime.UnixMilli(), -1);
}

TEST(ToTransfer, TakesTheLastElementOfTheFileName) {
  // A slash takes precedence over a backslash: "a/b\c" is cut at the slash and keeps "b\c", while
  // a path with backslashes alone is cut at its last one. A trailing separator leaves an empty
  // name.
  const struct {
    const char* name;
    const char* file;
  } cases[] = {
      {"/data/in/f.txt", "f.txt"},
      {"C:\\data\\in\\f.txt", "f.txt"},
      {"f.txt", "f.txt"},
      {"/data/in/", ""},
      {"mixed\\dir/f.txt", "f.txt"},
      {"a/b\\c", "b\\c"},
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
  // Words are separated by any run of spaces, tabs or newlines and cut at their first '=', so
  // "c=x=y" gives c the value "x=y". "b" has no '=' and is dropped, "d=" stays with an empty
  // value, and the later a=2 replaces a=1.
  info.FileInfo = "a=1 b\tc=x=y\n d= a=2";
  const std::map<std::string, std::string> expected = {{"a", "2"}, {"c", "x=y"}, {"d", ""}};
  EXPECT_EQ(ToTransfer(info).FileInfo, expected);
  info.FileInfo = "a=1 b c=x=y";
  EXPECT_EQ(ToTransfer(info).FileInfo,
            (std::map<std::string, std::string>{{"a", "1"}, {"c", "x=y"}}));
}

TEST(ToTransfer, OriginAndDestinationFollowTheMode) {
  // The requester is the origin when it sends and the destination when it receives; a mode that is
  // neither leaves both empty. 9 is the largest number RuleModeFromJsonText lets through, so a
  // mode made from it can arrive from a server.
  const struct {
    RuleMode mode;
    const char* origin;
    const char* destination;
  } cases[] = {
      {RuleMode::kSend, "A", "B"},
      {RuleMode::kSendThroughMd5, "A", "B"},
      {RuleMode::kReceive, "B", "A"},
      {RuleMode::kReceiveThrough, "B", "A"},
      {RuleMode::kReceiveThroughMd5, "B", "A"},
      {RuleMode::kNoop, "", ""},
      {RuleMode::kUnknown, "", ""},
      {static_cast<RuleMode>(9), "", ""},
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
  // Only kError is refined. Code H turns it into kStopped and K into kCanceled, both without a
  // message; other codes keep kError and build a text from the step's name and the code's full
  // string. An empty code still has a table row, hence EC_PM_UNKNOWN. With kDone or kRunning the
  // code is ignored.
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
  // Limit is written even at its default of 0, the one member that is.
  EXPECT_EQ(ToJson(ListTransferRequest{}).dump(), R"({"LIMIT":0})");
  ListTransferRequest f;
  f.Limit = 50;
  f.AllStatus = f.InError = f.InTransfer = f.Done = f.Pending = f.OrderById = true;
  // The fraction of 120,000,000 ns must be written as .12, without trailing zeros, and UTC as Z.
  f.StartAfter = utils::Time::UnixUTC(1'700'000'000, 120'000'000);
  // 100 seconds later is 22:15:00 UTC, which in a zone of +2 hours falls on the next day: the
  // offset is kept, not normalised to UTC.
  f.StartBefore = utils::Time::UnixUTC(1'700'000'100).InFixed(2 * 3600);
  // A negative id counts as set, so it is written as it is.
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

  TransferControlRequest p{
      .Class = "c", .RequestUserPacket = 10, .Requester = "A", .Requested = "B", .TransferId = 5};
  EXPECT_EQ(
      ToJson(p).dump(),
      R"({"@class":"c","requestUserPacket":10,"requester":"A","requested":"B","specialid":5})");
  // restarttime was absent from the body above; setting it appends it at the end and leaves the
  // other members as they were.
  p.RestartTime = 12;
  EXPECT_EQ(ToJson(p).dump(),
            R"({"@class":"c","requestUserPacket":10,"requester":"A","requested":"B",)"
            R"("specialid":5,"restarttime":12})");
}

// A server's listing over `transfers` (newest first): both bounds inclusive,
// at most LIMIT transfers, ties in the order given. It keeps every request.
struct Window {
  // The defaults give an empty server that respects the window and does not fail.
  explicit Window(std::vector<Transfer> t = {}, bool ignore = false, int fail = 0)
      : transfers(std::move(t)), ignore_window(ignore), fail_at(fail) {}

  // Must be given newest first: the call operator walks the list in order and does not sort.
  std::vector<Transfer> transfers;
  // Makes the server disregard both time bounds; LIMIT still applies.
  bool ignore_window;
  int fail_at;  // the request that fails (1 = the first), 0 none
  std::vector<ListTransferRequest> asked;

  utils::Result<std::vector<Transfer>> operator()(const ListTransferRequest& r) {
    // Recorded before the failure check, so the failing request is counted too and fail_at matches
    // the request's position from 1.
    asked.push_back(r);
    if (static_cast<int>(asked.size()) == fail_at) return utils::Error("Internal server error");
    std::vector<Transfer> out;
    for (const auto& t : transfers) {
      // Before and After are strict, so a start equal to a bound stays in the listing. The pager's
      // repeated boundary transfer depends on this.
      if (!ignore_window && ((r.StartAfter && t.StartTime.Before(*r.StartAfter)) ||
                             (r.StartBefore && t.StartTime.After(*r.StartBefore)))) {
        continue;
      }
      // Checked after the window, so transfers outside it do not use up the limit. A limit of 0
      // means no limit.
      if (r.Limit > 0 && static_cast<std::int64_t>(out.size()) == r.Limit) break;
      out.push_back(t);
    }
    return out;
  }
};

const utils::Time kNow = utils::Time::Unix(1'700'000'000);

// `count` transfers from id `first`, the first starting `newest` before
// kNow, each next one `step` earlier.
std::vector<Transfer> Started(int count, int first, std::chrono::milliseconds newest,
                              std::chrono::milliseconds step) {
  std::vector<Transfer> out;
  for (int i = 0; i < count; ++i) {
    Transfer t;
    t.Id = first + i;
    t.IdStr = fmt::format("{}|A|B", t.Id);
    // A step of 0 gives every transfer the same start, which is how the tests build bursts.
    t.StartTime = kNow.Add(-newest - i * step);
    out.push_back(std::move(t));
  }
  return out;
}

using Pages = std::vector<std::vector<std::int64_t>>;

struct Paged {
  // An empty page is recorded as an empty list, so it differs from no page at all.
  Pages pages;  // ids given by each Next
  std::optional<std::string> error;
};

// Takes the server by reference, and the lambda captures that reference, so the requests can be
// read from the caller's Window afterwards.
Paged Drain(Window& server, ListTransferRequest filter, int max_requests = kListAllMaxPages) {
  TransferPager pager([&server](const ListTransferRequest& r) { return server(r); },
                      std::move(filter), logging::GetLogger("pager"), max_requests);
  Paged out;
  while (!pager.done()) {
    auto page = pager.Next();
    if (!page.ok()) {
      out.error = page.error().message();
      // A failed page must also end the pager; otherwise a caller looping on done() would keep
      // asking.
      EXPECT_TRUE(pager.done());
      break;
    }
    std::vector<std::int64_t> ids;
    for (const auto& t : *page) ids.push_back(t.Id);
    out.pages.push_back(std::move(ids));
  }
  return out;
}

std::vector<std::int64_t> Ids(int first, int last) {
  std::vector<std::int64_t> ids;
  for (int i = first; i <= last; ++i) ids.push_back(i);
  return ids;
}

std::vector<std::int64_t> Limits(const Window& w) {
  std::vector<std::int64_t> limits;
  for (const auto& r : w.asked) limits.push_back(r.Limit);
  return limits;
}

// Uses kNow, which has to stay defined above it in this file to be initialised first. The 24-hour
// span matters to the test with transfers 48 hours old.
const ListTransferRequest kFilter{.Limit = 50,
                                  .AllStatus = true,
                                  .StartAfter = kNow.Add(-std::chrono::hours(24)),
                                  .StartBefore = kNow};

TEST(TransferPager, MovesTheBoundOncePerPageToItsEarliestStartIncluded) {
  // The second request starts at transfer 50 and returns 50 to 99; the third starts at 99 and
  // returns 99 to 120, only 22 transfers, so it is the last. The repeated 50 and 99 are dropped.
  Window server(Started(120, 1, std::chrono::minutes(1), std::chrono::seconds(1)));
  const Paged paged = Drain(server, kFilter);
  ASSERT_FALSE(paged.error);
  // The 50th and the 99th come twice from the server, once from the pager.
  EXPECT_EQ(paged.pages, (Pages{Ids(1, 50), Ids(51, 99), Ids(100, 120)}));
  ASSERT_EQ(server.asked.size(), 3u);
  EXPECT_EQ(server.asked[0].StartBefore, kNow);
  EXPECT_EQ(server.asked[1].StartBefore, server.transfers[49].StartTime);
  EXPECT_EQ(server.asked[2].StartBefore, server.transfers[98].StartTime);
  for (const auto& r : server.asked) {
    EXPECT_EQ(r.StartAfter, kFilter.StartAfter);
    EXPECT_TRUE(r.AllStatus);
  }
  EXPECT_EQ(Limits(server), (std::vector<std::int64_t>{50, 50, 50}));
}

TEST(TransferPager, AsksAFullPageOfNothingNewAgainWithTwiceTheLimit) {
  // Installed before the pager runs, so that the warning is captured.
  auto log = pm::testing::CaptureMessages("pager");
  // 60 transfers in one millisecond: the old 1 ms step lost 10 of them.
  Window same_ms(Started(60, 1, std::chrono::minutes(1), std::chrono::milliseconds(0)));
  const Paged paged = Drain(same_ms, kFilter);
  ASSERT_FALSE(paged.error);
  EXPECT_EQ(paged.pages, (Pages{Ids(1, 50), Ids(51, 60)}));
  // The second request repeats ids 1 to 50, so the same Next asks again with 100 and gets all 60.
  // That is why three requests make only two pages.
  EXPECT_EQ(Limits(same_ms), (std::vector<std::int64_t>{50, 50, 100}));
  EXPECT_EQ(same_ms.asked[2].StartBefore, same_ms.transfers[0].StartTime);
  EXPECT_EQ(log->Take(), fmt::format("WARNING A full page of 50 transfers up to {} brought no new "
                                     "transfer; asking again for 100\n",
                                     same_ms.transfers[0].StartTime.RFC3339Nano()));

  // 130 in one millisecond, then 200 one second apart: the limit doubles
  // while the bound stays, and returns to 50 once it moves.
  Window burst(Started(130, 1, std::chrono::minutes(1), std::chrono::milliseconds(0)));
  for (auto& t : Started(200, 131, std::chrono::minutes(2), std::chrono::seconds(1))) {
    burst.transfers.push_back(std::move(t));
  }
  const Paged burst_paged = Drain(burst, kFilter);
  ASSERT_FALSE(burst_paged.error);
  std::vector<std::int64_t> all;
  for (const auto& page : burst_paged.pages) all.insert(all.end(), page.begin(), page.end());
  EXPECT_EQ(all, Ids(1, 330));
  // Request 3 brings 51 to 100, request 4 repeats them, and request 5 with limit 200 reaches ids
  // 101 to 200. Its last transfer starts earlier than the burst, so the bound moves to transfer
  // 200 and the limit drops to 50 for the remaining three requests.
  EXPECT_EQ(Limits(burst), (std::vector<std::int64_t>{50, 50, 100, 100, 200, 50, 50, 50}));
  EXPECT_EQ(burst.asked[5].StartBefore, burst.transfers[199].StartTime);
}

TEST(TransferPager, EndsOnAPageNotFullAFailureOrAServerOutsideTheWindow) {
  // 49 is one less than the limit, so the first page already proves the listing complete.
  Window short_page(Started(49, 1, std::chrono::minutes(1), std::chrono::seconds(1)));
  EXPECT_EQ(Drain(short_page, kFilter).pages, Pages{Ids(1, 49)});
  EXPECT_EQ(short_page.asked.size(), 1u);

  Window empty;
  // One page without ids: the pager has to ask once before it can be done.
  EXPECT_EQ(Drain(empty, kFilter).pages, Pages{{}});

  // The second request fails; the page given before it stays valid and no third request follows.
  Window failing(Started(120, 1, std::chrono::minutes(1), std::chrono::seconds(1)), false, 2);
  const Paged failed = Drain(failing, kFilter);
  EXPECT_EQ(failed.pages, Pages{Ids(1, 50)});
  EXPECT_EQ(failed.error, "Internal server error");
  EXPECT_EQ(failing.asked.size(), 2u);

  // Transfers older than the window answered anyway: the bound falls below
  // the window at once.
  Window old(Started(60, 1, std::chrono::hours(48), std::chrono::seconds(1)), true);
  EXPECT_EQ(Drain(old, kFilter).pages, Pages{Ids(1, 50)});
  EXPECT_EQ(old.asked.size(), 1u);

  // The same recent page answered whatever the bounds: the doubled page is
  // no longer full.
  Window deaf(Started(50, 1, std::chrono::minutes(1), std::chrono::seconds(1)), true);
  // The second Next finds nothing new in a full page, doubles the limit, gets the same 50
  // transfers and ends with an empty page. No error is reported.
  EXPECT_EQ(Drain(deaf, kFilter).pages, (Pages{Ids(1, 50), {}}));
  EXPECT_EQ(Limits(deaf), (std::vector<std::int64_t>{50, 50, 100}));

  Window endless(Started(500, 1, std::chrono::minutes(1), std::chrono::seconds(1)));
  // Three requests cover too little of the 500 transfers, so the fourth Next gives the error
  // without asking the server again.
  const Paged cut = Drain(endless, kFilter, 3);
  EXPECT_EQ(cut.pages.size(), 3u);
  EXPECT_EQ(cut.error,
            "The listing of transfers did not end after 3 pages; the server seems to ignore the "
            "time window");
  EXPECT_EQ(endless.asked.size(), 3u);
}

}  // namespace
}  // namespace pm::q37::rest
