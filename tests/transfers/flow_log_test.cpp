// Flow logs: validated on insert only, destinations written with the insert
// and read back with every read.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "model/tables.h"
#include "model/transfer_log.h"
#include "tests/support/assert_ok.h"
#include "tests/support/buffer_sink.h"
#include "tests/transfers/fixture.h"

namespace pm::transferstest {
namespace {

using model::FlowLog;

// The tests start from one valid row and change what they are about, so a refusal can be traced to
// that change.
class FlowLogTest : public TransferDbTest {
 protected:
  // Destination 5 is no seeded partner, and the insert still succeeds: the ids are not checked
  // against the partners. The times come from Base and so are not in UTC, which leaves the
  // conversion to the insert.
  static FlowLog Valid() {
    FlowLog f;
    f.Filename = "f.txt";
    f.FlowId = db::NullInt64(kFlowX);
    f.FlowName = "flowX";
    f.Origin = db::NullInt64(kA);
    f.OriginHostId = "A";
    f.Destinations = {3, 5};
    f.StartTime = Base();
    f.EndTime = Base().Add(std::chrono::seconds(60));
    // Nanoseconds, equal to the 60 seconds between the two times.
    f.Duration = 60'000'000'000;
    f.Status = q37::TransferStatus::kRunning;
    return f;
  }
};

TEST_F(FlowLogTest, InsertRefusesInvalidRows) {
  const struct {
    const char* name;
    void (*change)(FlowLog&);
    // An empty map means that the insert must succeed. In the case without an origin the unset id
    // holds 0, so a destination 0 counts as the origin and is refused.
    model::ValidationErrors::Map want;
  } cases[] = {
      {"a valid row", [](FlowLog&) {}, {}},
      {"no file name",
       [](FlowLog& f) { f.Filename.clear(); },
       {{"Filename", {"Filename cannot be empty string"}}}},
      {"the origin among the destinations",
       [](FlowLog& f) {
         f.Destinations = {3, kA};
       },
       {{"Destinations", {"Origin cannot be in Destinations"}}}},
      {"no origin and a destination 0",
       [](FlowLog& f) { f.Origin = {}, f.Destinations = {0}; },
       {{"Destinations", {"Origin cannot be in Destinations"}}}},
      {"an end before the start",
       [](FlowLog& f) { f.EndTime = Base().Add(std::chrono::seconds(-1)); },
       {{"EndTime", {"EndTime cannot be before StartTime"}}}},
      {"a negative duration",
       [](FlowLog& f) { f.Duration = -1; },
       {{"Duration", {"Duration cannot be negative"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FlowLog f = Valid();
    c.change(f);
    auto s = map_->Insert(f);
    if (c.want.empty()) {
      PM_ASSERT_OK(s);
      // The times went to the database in UTC.
      EXPECT_EQ(f.StartTime.zone(), utils::Zone::kUTC);
      continue;
    }
    ASSERT_FALSE(s.ok());
    // The error must be of the validation type; a database error would also make the status fail
    // and would not show that the row was checked beforehand.
    const auto* errors = s.error().As<model::ValidationErrors>();
    ASSERT_NE(errors, nullptr) << s.error().message();
    EXPECT_EQ(errors->messages(), c.want);
  }
  // Only the valid row was stored, so the refused inserts left nothing behind.
  EXPECT_EQ(Count("SELECT count(*) FROM flow_log"), 1);
}

TEST_F(FlowLogTest, ValidationChecksTheZoneOfBothTimes) {
  FlowLog f = Valid();
  // Called directly, Validate sees the times as they stand. An insert turns them to UTC first,
  // which is why the same row passes there.
  const auto errors = f.Validate(*map_);
  const model::ValidationErrors::Map want = {{"StartTime", {"StartTime should be in UTC"}},
                                             {"EndTime", {"EndTime should be in UTC"}}};
  EXPECT_EQ(errors.messages(), want);
}

TEST_F(FlowLogTest, DestinationsAreWrittenWithTheInsertOnly) {
  FlowLog f = Valid();
  PM_ASSERT_OK(map_->Insert(f));
  // The flow_id of this table holds the id of the flow log row, not the row's FlowId, which is 100
  // here.
  EXPECT_EQ(Count(fmt::format("SELECT count(*) FROM flow_log_dest WHERE flow_id = {}", f.Id)), 2);

  FlowLog read;
  PM_ASSERT_OK(map_->Get(read, f.Id));
  // Sorted so that the comparison does not depend on the order in which the destinations are read.
  std::sort(read.Destinations.begin(), read.Destinations.end());
  EXPECT_EQ(read.Destinations, (std::vector<std::int64_t>{3, 5}));
  EXPECT_EQ(read.Filename, "f.txt");
  EXPECT_TRUE(read.StartTime.Equal(Base()));

  // An update is not validated and leaves the destination rows as they are.
  read.Destinations = {7};
  // An empty name and a duration of -5 are both refused on insert; here they show that an update
  // skips that check.
  read.Filename.clear();
  read.Duration = -5;
  auto n = map_->Update(read);
  PM_ASSERT_OK(n);
  EXPECT_EQ(*n, 1);
  std::vector<FlowLog> all;
  PM_ASSERT_OK(map_->Select(all, "SELECT * FROM flow_log"));
  ASSERT_EQ(all.size(), 1u);
  std::sort(all[0].Destinations.begin(), all[0].Destinations.end());
  // The 7 set before the update is ignored, while the negative duration is stored.
  EXPECT_EQ(all[0].Destinations, (std::vector<std::int64_t>{3, 5}));
  EXPECT_EQ(all[0].Duration, -5);
}

// A list (the history screen's page) reads the destinations of all its
// rows in one statement, each row's as reading it alone gives them.
TEST_F(FlowLogTest, AListReadsTheDestinationsOfAllItsRowsInOneStatement) {
  std::map<std::int64_t, std::vector<std::int64_t>> destinations;  // by flow log id
  // The lists cover no destination, one and several. The ids 2, 3 and 5 each occur in two rows, so
  // a joint read that assigned them by id alone would mix the rows up.
  for (const std::vector<std::int64_t>& d :
       {std::vector<std::int64_t>{3, 5}, {}, {kB}, {kB, 3, 5}}) {
    FlowLog f = Valid();
    f.Destinations = d;
    PM_ASSERT_OK(map_->Insert(f));
    destinations[f.Id] = d;
  }
  // A second map on the same database, with tracing on, reads the lists; map_ does the inserts and
  // the single reads, which stay out of the counts.
  db::TableMap traced(std::make_unique<db::Pool>(params_), true);
  model::RegisterTables(traced);
  auto trace = testing::CaptureLogger("database");
  const struct {
    const char* sql;
    std::size_t rows, destination_reads;
  } cases[] = {
      {"SELECT * FROM flow_log ORDER BY id", 4, 1},
      {"SELECT * FROM flow_log ORDER BY id DESC LIMIT 2", 2, 1},
      {"SELECT * FROM flow_log WHERE id < 0", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    trace->Take();
    std::vector<FlowLog> list;
    PM_ASSERT_OK(traced.Select(list, c.sql));
    const std::string text = trace->Take();
    std::size_t reads = 0;
    // Counts how often the table is named in the trace, one mention for each statement that reads
    // it. A list without rows must not send that statement at all.
    for (auto at = text.find("flow_log_dest"); at != std::string::npos;
         at = text.find("flow_log_dest", at + 1)) {
      ++reads;
    }
    EXPECT_EQ(reads, c.destination_reads) << text;
    ASSERT_EQ(list.size(), c.rows);
    for (const FlowLog& row : list) {
      FlowLog alone;
      PM_ASSERT_OK(map_->Get(alone, row.Id));
      // Vectors compare element by element, so the order within a row must match the single read
      // too.
      EXPECT_EQ(row.Destinations, alone.Destinations) << row.Id;
      EXPECT_EQ(row.Destinations, destinations.at(row.Id)) << row.Id;
    }
  }
}

TEST_F(FlowLogTest, JsonListsTheDestinations) {
  FlowLog f = Valid();
  PM_ASSERT_OK(map_->Insert(f));
  const auto json = db::ToJson(f);
  std::vector<std::string> keys;
  // Collected in document order, so the comparison covers the order of the keys as well as their
  // names.
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  const std::vector<std::string> want = {
      "id",           "filename",           "flow_id",   "flowname", "origin_id", "origin_hostid",
      "destinations", "destination_hostid", "starttime", "endtime",  "duration",  "size",
      "status"};
  EXPECT_EQ(keys, want);
  EXPECT_EQ(json["destinations"], nlohmann::ordered_json::parse("[3,5]"));
  EXPECT_EQ(json["status"], "running");
}

}  // namespace
}  // namespace pm::transferstest
