// The transfer services against the fake managed server: listing, paging
// through a time window, and the control requests.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <numeric>

#include "q37/rest/client.h"
#include "q37/rest/pool.h"
#include "tests/fake_q37/fake_q37.h"
#include "tests/support/assert_ok.h"

namespace pm::q37::rest {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using testing::FakeQ37;

// Each test talks to a server of its own inside one shared fake, named after the test, through a
// client built in SetUp. The client and the expectations read the same manual clock, which no test
// moves, so window bounds can be compared as exact text.
class TransfersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PM_ASSERT_OK(GlobalInit());
    fake_ = &FakeQ37::Shared();
  }

  // The order counts: the port has to exist before the URL is built, and key_ has to be written
  // before SetAuth and MakeClient use it. The journal is cleared last, so a test that counts
  // requests starts from zero.
  void SetUp() override {
    hostid_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    port_ = fake_->AddServer(hostid_);
    key_ = fake_->WriteFile("transfers.key", "transfer key");
    fake_->SetAuth(key_, {{"console", "pw"}});
    client_ = MakeClient(fmt::format("https://127.0.0.1:{}", port_));
    fake_->ClearJournal();
  }

  // Takes the connection string as a parameter so that a test can pass an unusual URL and still
  // get the usual credentials, key and root certificate. Call it only after SetUp has set key_.
  std::unique_ptr<RestClient> MakeClient(const std::string& cs) {
    auto client = RestClient::New(cs, clock_);
    PM_EXPECT_OK(client);
    const auto applied = ApplyDefaults(**client, {.User = "console",
                                                  .Password = "pw",
                                                  .Timeout = {},
                                                  .SigningKey = key_,
                                                  .RootCA = fake_->CaFile()});
    PM_EXPECT_OK(applied);
    // The explicit move is needed: the unique_ptr sits inside the result and cannot be copied out
    // of it.
    return std::move(*client);
  }

  // `count` transfers that started one minute apart, the newest `newest`
  // before the clock, with ids from `first_id`.
  json Transfers(int count, milliseconds newest = std::chrono::minutes(1), int first_id = 1) {
    json list = json::array();
    for (int i = 0; i < count; ++i) {
      // Starts fall as ids rise: with the default `newest`, id 1 started 60,000 ms before the
      // clock and id 3 started 180,000 ms before it. A listing from newest to oldest therefore has
      // ascending ids.
      const std::int64_t start = clock_.Now().UnixMilli() - newest.count() - i * 60'000;
      // UPDATEDINFO alternates by index: even ones get 6, which the client reads as done, odd ones
      // get 5, read as running. StopTrans lies 2000 ms after the start, hence the duration of two
      // seconds expected below.
      list.push_back({{"SPECIALID", first_id + i},
                      {"Requester", "A"},
                      {"Requested", "B"},
                      {"IDRULE", "R"},
                      {"OriginalName", fmt::format("/out/file{}.dat", first_id + i)},
                      {"OriginalSize", 1000},
                      {"ModeTrans", 1},
                      {"StartTrans", start},
                      {"StopTrans", start + 2000},
                      {"UPDATEDINFO", i % 2 ? 5 : 6}});
    }
    return list;
  }

  // The "/transfers" requests of the journal, as their JSON bodies.
  json ListingBodies() {
    // Bodies keep the order of the requests, but parsing loses the order of members within each
    // body. Tests that pin the exact text compare the journal's raw string instead.
    json bodies = json::array();
    for (const auto& e : fake_->Journal()) {
      if (e.value("path", "") == "/transfers")
        bodies.push_back(json::parse(e["body"].get<std::string>()));
    }
    return bodies;
  }

  static FakeQ37* fake_;
  // Cut to whole seconds, so converting to the milliseconds of StartTrans loses nothing. Declared
  // before client_, so it is destroyed after the client that was given it.
  utils::ManualClock clock_{utils::Time::Unix(utils::Time::Now().Unix())};
  std::string hostid_;
  int port_ = 0;
  std::string key_;
  std::unique_ptr<RestClient> client_;
};

FakeQ37* TransfersTest::fake_ = nullptr;

TEST_F(TransfersTest, ListSendsTheFilterAndConvertsTheAnswer) {
  fake_->SetTransfers(hostid_, Transfers(4));
  ListTransferRequest filter;
  filter.Limit = 2;
  filter.Done = true;
  filter.InTransfer = true;
  filter.Rule = "R";
  auto listed = client_->Transfers().List(filter);
  PM_ASSERT_OK(listed);
  // Four transfers are stored, so the size of two comes from the limit.
  ASSERT_EQ(listed->size(), 2u);
  const Transfer& t = (*listed)[0];
  EXPECT_EQ(t.Id, 1);
  EXPECT_EQ(t.IdStr, "1|A|B");
  // Only the last part of "/out/file1.dat" is kept.
  EXPECT_EQ(t.Filename, "file1.dat");
  EXPECT_EQ(t.Origin, "A");
  EXPECT_EQ(t.Destination, "B");
  EXPECT_EQ(t.Status, TransferStatus::kDone);
  EXPECT_EQ(t.Duration, std::chrono::seconds(2));
  EXPECT_EQ((*listed)[1].Id, 2);
  EXPECT_EQ((*listed)[1].Status, TransferStatus::kRunning);

  const json journal = fake_->Journal();
  // List sends a single request and does not go on to a second page, although its answer is as
  // long as its limit.
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0]["signature"], "valid");
  EXPECT_EQ(journal[0]["method"], "GET");
  // Compared as text, which pins the order of the members and shows that filter fields left unset
  // are not sent at all.
  EXPECT_EQ(journal[0]["body"], R"({"LIMIT":2,"INTRANSFER":true,"DONE":true,"IDRULE":"R"})");
}

// With 53 transfers, the first page holds ids 1 to 50 and is full. The second answers 50 to 53: id
// 50 is already known, three are new, and four entries are fewer than 50, so the listing ends with
// 53.
TEST_F(TransfersTest, ListAllPagesUntilAPageIsNotFull) {
  fake_->SetTransfers(hostid_, Transfers(53));
  auto all = client_->Transfers().ListAll({.Limit = 7, .AllStatus = true, .Partner = "A"});
  PM_ASSERT_OK(all);
  ASSERT_EQ(all->size(), 53u);
  EXPECT_EQ(all->front().Id, 1);
  EXPECT_EQ(all->back().Id, 53);

  // The filter's own members stay, its limit does not; the second page asks
  // up to the earliest start of the first, included (the 50th comes twice
  // from the server, once from the listing).
  const json bodies = ListingBodies();
  ASSERT_EQ(bodies.size(), 2u);
  const utils::Time now = clock_.Now();
  const std::string lower = now.Add(-std::chrono::hours(24 * 360)).RFC3339Nano();
  EXPECT_EQ(fake_->Journal()[0]["body"],
            fmt::format(R"({{"LIMIT":50,"ALLSTATUS":true,"STARTTRANS":"{}","STOPTRANS":"{}",)"
                        R"("PARTNER":"A"}})",
                        lower, now.RFC3339Nano()));
  // Index 49 is the last entry of the first page, id 50, started 50 minutes before the clock.
  const utils::Time fiftieth = (*all)[49].StartTime;
  EXPECT_EQ(bodies[1]["STARTTRANS"], lower);
  EXPECT_EQ(bodies[1]["STOPTRANS"], fiftieth.RFC3339Nano());
  EXPECT_EQ(bodies[1]["LIMIT"], 50);

  // One below the page size: the first page is not full, so no second request may follow.
  fake_->SetTransfers(hostid_, Transfers(49));
  fake_->ClearJournal();
  auto one_page = client_->Transfers().ListAll({});
  PM_ASSERT_OK(one_page);
  EXPECT_EQ(one_page->size(), 49u);
  EXPECT_EQ(ListingBodies().size(), 1u);
}

// The lower bound is the later of StartAfter and 360 days before the clock: 400 days back is
// raised to 360, 10 days back is sent unchanged. The last case is the same instant in another
// zone, and the zone has to survive into the text sent.
TEST_F(TransfersTest, ListAllWindowGoesBack360DaysAtMost) {
  const utils::Time now = clock_.Now();
  const std::string lower = now.Add(-std::chrono::hours(24 * 360)).RFC3339Nano();
  const utils::Time recent = now.Add(-std::chrono::hours(24 * 10));
  const struct {
    std::optional<utils::Time> start_after;
    std::string expected;
  } cases[] = {
      {std::nullopt, lower},
      {now.Add(-std::chrono::hours(24 * 400)), lower},
      {recent, recent.RFC3339Nano()},
      {recent.InFixed(-5 * 3600), recent.InFixed(-5 * 3600).RFC3339Nano()},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so that bodies[0] belongs to this case and not to the first one.
    fake_->ClearJournal();
    PM_ASSERT_OK(client_->Transfers().ListAll({.StartAfter = c.start_after}));
    const json bodies = ListingBodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["STARTTRANS"], c.expected);
  }
}

TEST_F(TransfersTest, ListAllDropsEverythingWhenAPageFails) {
  fake_->SetTransfers(hostid_, Transfers(53));
  // The fault lets one request through and fails the next. 53 transfers are needed for this, since
  // a first page that is not full would end the listing before the fault is met.
  fake_->SetFault(hostid_, {{"status", 500}, {"after", 1}});
  auto all = client_->Transfers().ListAll({});
  ASSERT_FALSE(all.ok());
  EXPECT_EQ(all.error().message(), "Internal server error");
  // The first page did arrive, yet its 50 transfers are not handed out: the caller gets the error
  // alone. The failed page is not asked again.
  EXPECT_EQ(ListingBodies().size(), 2u);
}

TEST_F(TransfersTest, ListAllEndsOnAServerThatIgnoresTheWindow) {
  // Old transfers answered anyway: the bound falls below the window at once.
  fake_->SetTransfers(hostid_, Transfers(60, std::chrono::hours(24 * 400)));
  // Stays set for the second part of the test as well, until ClearFault.
  fake_->SetFault(hostid_, {{"ignore_window", true}});
  auto old = client_->Transfers().ListAll({});
  PM_ASSERT_OK(old);
  // The 50 answered transfers are kept although they lie outside the window; the client does not
  // filter what the server sends.
  EXPECT_EQ(old->size(), 50u);
  EXPECT_EQ(ListingBodies().size(), 1u);

  // Recent transfers answered again and again: nothing new comes, and the
  // page asked with twice the limit is no longer full.
  fake_->SetTransfers(hostid_, Transfers(50));
  fake_->ClearJournal();
  auto again = client_->Transfers().ListAll({});
  PM_ASSERT_OK(again);
  EXPECT_EQ(again->size(), 50u);
  const json bodies = ListingBodies();
  // Request one brings 50 transfers and is full, request two brings the same 50, request three
  // allows 100 and gets 50, which ends the listing.
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[2]["LIMIT"], 100);

  // A window that never runs dry stops at the page bound.
  fake_->ClearFault(hostid_);
  fake_->SetTransfers(hostid_, Transfers(200));
  fake_->ClearJournal();
  // Neighbouring pages share one transfer, so three pages reach 50 + 49 + 49 = 148 of the 200 and
  // the third is still full. Reaching the bound is an error, not a shortened list.
  auto endless = client_->Transfers().ListAll({}, 3);
  ASSERT_FALSE(endless.ok());
  EXPECT_EQ(endless.error().message(),
            "The listing of transfers did not end after 3 pages; the server seems to ignore the "
            "time window");
  EXPECT_EQ(ListingBodies().size(), 3u);
}

TEST_F(TransfersTest, ListAllGivesEveryTransferOfASharedMillisecond) {
  // 60 transfers started in one millisecond, then 5 older ones.
  json list = Transfers(65);
  // Indexes 0 to 59 now share one start; ids 61 to 65 keep their older ones. A full page of 50
  // thus fits inside one millisecond, where moving the upper bound to the earliest start makes no
  // progress.
  for (int i = 0; i < 60; ++i) list[i]["StartTrans"] = list[0]["StartTrans"];
  fake_->SetTransfers(hostid_, list);
  auto all = client_->Transfers().ListAll({});
  PM_ASSERT_OK(all);
  std::vector<std::int64_t> ids;
  for (const auto& t : *all) ids.push_back(t.Id);
  std::vector<std::int64_t> expected(65);
  std::iota(expected.begin(), expected.end(), 1);
  // Checks order and uniqueness too: the third page answers all 65, of which only the 15 not seen
  // before are added.
  EXPECT_EQ(ids, expected);

  // The second page repeats the first, so it is asked again with twice the
  // limit, up to the same millisecond.
  const json bodies = ListingBodies();
  ASSERT_EQ(bodies.size(), 3u);
  const std::string shared = (*all)[0].StartTime.RFC3339Nano();
  EXPECT_EQ(bodies[1]["STOPTRANS"], shared);
  EXPECT_EQ(bodies[1]["LIMIT"], 50);
  EXPECT_EQ(bodies[2]["STOPTRANS"], shared);
  EXPECT_EQ(bodies[2]["LIMIT"], 100);
}

TEST_F(TransfersTest, ControlRequestsSendTheirPacket) {
  fake_->SetTransfers(hostid_, Transfers(3));
  const TransferServices& services = client_->Transfers();
  const TransferControlRequest packet{.Requester = "A", .Requested = "B", .TransferId = 2};
  // Restart comes before Stop on the same transfer, so the state read back at the end is that of
  // the later request.
  PM_ASSERT_OK(services.Restart(packet));
  PM_ASSERT_OK(services.Stop(packet));
  PM_ASSERT_OK(services.Cancel({.Requester = "A", .Requested = "B", .TransferId = 3}));

  // Stop and cancel share one packet class and differ in requestUserPacket, 9 against 10; restart
  // has a class of its own.
  const std::string stop_or_cancel =
      "org.plovo.strovix.protocol.localhandler.packet.json.StopOrCancelJsonPacket";
  const std::string expected[] = {
      R"({"@class":"org.plovo.strovix.protocol.localhandler.packet.json.RestartTransferJsonPacket",)"
      R"("requestUserPacket":4,"requester":"A","requested":"B","specialid":2})",
      fmt::format(R"({{"@class":"{}","requestUserPacket":9,"requester":"A","requested":"B",)"
                  R"("specialid":2}})",
                  stop_or_cancel),
      fmt::format(R"({{"@class":"{}","requestUserPacket":10,"requester":"A","requested":"B",)"
                  R"("specialid":3}})",
                  stop_or_cancel),
  };
  // The expected bodies stand in the order of the three calls above, which is also the order of
  // the journal.
  const json journal = fake_->Journal();
  ASSERT_EQ(journal.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(journal[i]["method"], "PUT");
    EXPECT_EQ(journal[i]["path"], "/control");
    EXPECT_EQ(journal[i]["signature"], "valid");
    EXPECT_EQ(journal[i]["body"], expected[i]);
  }

  // The fake applied them: stopped and canceled transfers read back so.
  auto listed = services.List({.Limit = 10});
  PM_ASSERT_OK(listed);
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[1].Status, TransferStatus::kStopped);
  EXPECT_EQ((*listed)[2].Status, TransferStatus::kCanceled);

  // The answer is JSON, but its specialid is a string where a number is wanted, so decoding fails
  // and the call reports an error despite the answer having arrived.
  fake_->SetFault(hostid_, {{"body", R"({"Answer":{"Results":[{"specialid":"2"}]}})"}});
  const auto bad = services.Stop(packet);
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().message().starts_with("Cannot unmarshall response: "));
  fake_->SetFault(hostid_, {{"status", 404}});
  EXPECT_EQ(services.Cancel(packet).error().message(),
            fmt::format("url https://127.0.0.1:{}/control not found", port_));
}

TEST_F(TransfersTest, RequestThatCannotBeBuiltIsReportedAsSuch) {
  // %0A decodes to a line feed in the user name. Making the client still succeeds; the error
  // appears only when a request is built, for listing and control alike.
  auto client = MakeClient(fmt::format("https://bad%0Auser:pw@127.0.0.1:{}", port_));
  const std::string expected =
      "An error occured while preparing the request: Cannot create request: invalid user name";
  EXPECT_EQ(client->Transfers().List({}).error().message(), expected);
  EXPECT_EQ(client->Transfers().Restart({}).error().message(), expected);
  // Nothing reached the server, so the failure came before sending.
  EXPECT_TRUE(fake_->Journal().empty());
}

}  // namespace
}  // namespace pm::q37::rest
