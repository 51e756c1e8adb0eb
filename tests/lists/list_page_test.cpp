/*
 * Checks how a list request becomes a page of rows and a total, against a PostgreSQL table of 45
 * trace entries that the tests only read. A query string goes through PrepareParams to SelectPage,
 * and the SQL trace then shows whether a count statement was needed besides the page. The trace is
 * shared by the suite, so it is emptied before each measured call. The last test calls PageTotal
 * directly with slow and broken statements, to check the timing and the error of a count that runs
 * beside its page.
 */
#include "handlers/list_page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "db/database.h"
#include "model/tables.h"
#include "model/trace.h"
#include "tests/support/assert_ok.h"
#include "tests/support/buffer_sink.h"
#include "tests/support/pg_suite.h"

namespace pm::handlers {
namespace {

class ListPageTest : public testing::PgSuiteTest {
 protected:
  static void SetUpTestSuite() {
    // 45 entries: ids 1..45, every third one a login, the rest updates.
    OpenSuite({.name = "lists",
               .register_tables = model::RegisterTables,
               .trace = true,
               .tables = {"trace_entry"},
               .script = "INSERT INTO trace_entry (id, action, target, object_id, user_id, "
                         "user_login, date, object_name, details) SELECT i, CASE WHEN i % 3 = 0 "
                         "THEN 'login' ELSE 'update' END, 'site', i, 1, 'root', now() - i * "
                         "interval '1 minute', 'site ' || i, '' FROM generate_series(1, 45) i"});
    // Kept from the suite set-up so that the static List can read the statements sent to the
    // database.
    trace_ = sql_trace_;
  }
  void SetUp() override { trace_->Take(); }

  // The page and total of a query string, and how many count statements ran.
  struct Outcome {
    std::size_t rows = 0;
    std::int64_t total = 0;
    int counts = 0;
  };
  // The delay defaults to 30 seconds, far longer than a page takes here, so no count starts early
  // just because the page is slow. Counts seen in the trace then come from the shape of the page
  // alone.
  static Outcome List(const QueryValues& q,
                      std::chrono::milliseconds delay = std::chrono::seconds(30)) {
    Outcome o;
    auto params = PrepareParams(q);
    PM_EXPECT_OK(params);
    // The failure is already recorded, so the zeros returned here only let the caller go on.
    if (!params.ok()) return o;
    // Drops whatever was logged before, so that only the statements of this page are counted.
    trace_->Take();
    auto page = SelectPage<model::TraceEntry>(*map_, "trace_entry", *params, delay);
    PM_EXPECT_OK(page);
    if (!page.ok()) return o;
    o.rows = page->rows.size();
    o.total = page->total;
    const std::string log = trace_->Take();
    // Each search starts one character after the last match, so every count statement is found
    // once.
    for (auto at = log.find("SELECT COUNT(1)"); at != std::string::npos;
         at = log.find("SELECT COUNT(1)", at + 1)) {
      ++o.counts;
    }
    return o;
  }

  static std::shared_ptr<testing::BufferSink> trace_;
};

std::shared_ptr<testing::BufferSink> ListPageTest::trace_;

TEST_F(ListPageTest, CountsOnlyWhenThePageCannotShowTheTotal) {
  // A page that has rows but fewer than its limit gives the total as offset plus rows: 40 + 5 =
  // 45. A full page may have more behind it, and an empty one past the end would give 60 + 0, so
  // both need a count. In the last case entry 3 is itself a login, so the "or" adds nothing to the
  // 15 logins.
  struct {
    QueryValues query;
    std::size_t rows;
    std::int64_t total;
    int counts;
  } cases[] = {
      {{}, 45, 45, 0},                                          // no limit
      {{{"offset", {"40"}}}, 5, 45, 0},                         // no limit, rows past the offset
      {{{"offset", {"50"}}}, 0, 45, 1},                         // no limit, nothing past the offset
      {{{"limit", {"20"}}, {"offset", {"40"}}}, 5, 45, 0},      // a short last page
      {{{"limit", {"50"}}}, 45, 45, 0},                         // one short page
      {{{"limit", {"20"}}}, 20, 45, 1},                         // a full first page
      {{{"limit", {"15"}}, {"offset", {"30"}}}, 15, 45, 1},     // a full last page
      {{{"limit", {"20"}}, {"offset", {"60"}}}, 0, 45, 1},      // past the end
      {{{"limit", {"0"}}}, 0, 45, 1},                           // no row asked
      {{{"limit", {"20"}}, {"action", {"login"}}}, 15, 15, 0},  // a short filtered page
      {{{"limit", {"10"}}, {"action", {"login"}}}, 10, 15, 1},  // a full filtered page
      {{{"limit", {"1e1"}}}, 10, 45, 1},                        // a limit that is no integer
      {{{"limit", {"5"}}, {"action", {"[login,logout]"}}, {"object_id", {"3"}}, {"clause", {"or"}}},
       5,
       15,
       1},
  };
  for (const auto& c : cases) {
    std::string text;
    // Only the first value of each parameter is shown, as a label for the failing case.
    for (const auto& [k, v] : c.query) text += k + "=" + v[0] + "&";
    SCOPED_TRACE(text);
    Outcome o = List(c.query);
    EXPECT_EQ(o.rows, c.rows);
    EXPECT_EQ(o.total, c.total);
    EXPECT_EQ(o.counts, c.counts);
  }
}

TEST_F(ListPageTest, TotalEqualsCountOfTheFilter) {
  // The cases reach the total in different ways. "site 1" as a pattern also matches "site 10" to
  // "site 19", 11 rows against a limit of 3, while strict mode leaves one row. Entry 4 is an
  // update, so "or" gives 15 + 1 = 16 and "and" gives 0.
  const std::vector<std::pair<QueryValues, std::string>> cases = {
      {{{"object_name", {"site 1"}}, {"limit", {"3"}}}, "object_name ILIKE '%site 1%'"},
      {{{"object_name", {"1"}}, {"limit", {"3"}}}, "object_name = '1'"},  // a number: "="
      {{{"object_name", {"site 1"}}, {"strict_mode", {"true"}}, {"limit", {"3"}}},
       "object_name = 'site 1'"},
      {{{"action", {"[login]"}},
        {"object_id", {"4"}},
        {"clause", {"or"}},
        {"limit", {"2"}},
        {"offset", {"1"}}},
       "action = 'login' OR object_id = 4"},
      {{{"object_id", {"4"}}, {"action", {"login"}}, {"limit", {"1"}}},
       "object_id = 4 AND action = 'login'"},
  };
  for (const auto& [q, where] : cases) {
    SCOPED_TRACE(where);
    // The expected number comes from a condition written by hand, so it does not depend on the
    // code that builds the filter.
    EXPECT_EQ(List(q).total,
              testing::Count(*map_, "SELECT count(*) FROM trace_entry WHERE " + where));
  }
}

TEST_F(ListPageTest, ValuesCarryingSqlAreOnlyValues) {
  // Were this text pasted into the statement, its quote would end the literal and 1=1 would match
  // all 45 rows.
  Outcome o = List({{"object_name", {"' OR 1=1 --"}}, {"limit", {"5"}}});
  EXPECT_EQ(o.rows, 0u);
  EXPECT_EQ(o.total, 0);
  EXPECT_EQ(testing::Count(*map_, "SELECT count(*) FROM trace_entry"), 45);
}

TEST_F(ListPageTest, DatabaseRefusalsComeBack) {
  // PrepareParams lets the bad limit through; it is the database that refuses it, and SelectPage
  // must hand back that message.
  auto params = PrepareParams({{"limit", {"abc"}}});
  PM_ASSERT_OK(params);
  auto page = SelectPage<model::TraceEntry>(*map_, "trace_entry", *params);
  ASSERT_FALSE(page.ok());
  EXPECT_NE(page.error().message().find("invalid input syntax for type bigint"), std::string::npos)
      << page.error().message();
}

// A page slower than the delay has its count run beside it: the answer
// takes about the slower of the two, not their sum.
TEST_F(ListPageTest, SlowPageRunsItsCountBeside) {
  // The inner select gives one row after 0.4 seconds, so the count is slow and its result is 1.
  ListStatement count{"SELECT COUNT(1) FROM (SELECT pg_sleep(0.4)) s", {}};
  auto run_page = [&]() -> utils::Result<std::size_t> {
    PM_TRY(map_->Exec("SELECT pg_sleep(0.4)"));
    // Ten rows against a limit of 10 make a full page, so the total cannot be worked out without
    // the count.
    return 10;
  };
  const NormalizedParams segmentation = NormalizeQueryString({{"limit", {"10"}}});
  const auto start = std::chrono::steady_clock::now();
  // With a delay of 1 ms the count starts almost at once, while the page still sleeps.
  auto total = PageTotal(*map_, segmentation, count, run_page, std::chrono::milliseconds(1));
  const auto took = std::chrono::steady_clock::now() - start;
  PM_ASSERT_OK(total);
  EXPECT_EQ(*total, 1);
  // One after the other the two sleeps take at least 800 ms, side by side about 400; the bound
  // leaves 300 ms for a slow machine.
  EXPECT_LT(took, std::chrono::milliseconds(700));

  // A count that fails reports its error.
  ListStatement broken{"SELECT COUNT(1) FROM nowhere", {}};
  // The page itself succeeds here, so the error can come only from the count.
  auto failed = PageTotal(*map_, segmentation, broken, run_page, std::chrono::milliseconds(1));
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().message().find("nowhere"), std::string::npos);
}

}  // namespace
}  // namespace pm::handlers
