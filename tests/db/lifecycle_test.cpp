/*
 * Checks how the one table map of the process comes and goes: InitDb and Open set it up from a
 * driver name, parameters and a callback that registers tables, ProcessMap shows it, and Close
 * takes it away. The tests share that state when they run in one process. The first expects no
 * map, while the second leaves one set up at its end, so their order matters.
 */
#include <gtest/gtest.h>

#include "db/database.h"
#include "tests/db/records.h"
#include "tests/support/assert_ok.h"
#include "tests/support/buffer_sink.h"
#include "tests/support/pg.h"

namespace pm::dbtest {
namespace {

TEST(Lifecycle, UnknownDriversRegisterNothing) {
  for (const char* type : {"mysql", "sqlite3", ""}) {
    bool registered = false;
    auto m = db::InitDb({type, {}, false}, [&](db::TableMap&) { registered = true; });
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().message(),
              std::string("sql: unknown driver \"") + type + "\" (forgotten import?)");
    EXPECT_FALSE(registered);
    EXPECT_EQ(db::ProcessMap(), nullptr);
  }
}

TEST(Lifecycle, OpeningNeedsNoServerAndASecondInitReturnsTheFirstMap) {
  utils::WaitGroup wg;
  wg.Add();
  // The parameters lead to no server, yet Open succeeds; the failure shows only when SelectOne
  // needs an answer.
  auto conn = db::Open({"postgres", testing::UnreachableParams(), false}, RegisterTestTables, wg);
  PM_ASSERT_OK(conn);
  EXPECT_NE(conn->map().FindTable("items"), nullptr);
  std::int64_t n = 0;
  EXPECT_FALSE(conn->map().SelectOne(n, "select 1").ok());

  auto real = testing::ClusterParams();
  PM_ASSERT_OK(real);
  auto again = db::InitDb({"postgres", *real, true}, RegisterTestTables);
  PM_ASSERT_OK(again);
  EXPECT_EQ(*again, &conn->map());
  EXPECT_FALSE((*again)->SelectOne(n, "select 1").ok());  // still the first settings

  auto sink = testing::CaptureLogger("database");
  // The closer's error must come back from Close without stopping the rest: the wait group still
  // drops from 1 to 0 and the process map is cleared.
  conn->SetCloser([](db::TableMap&) { return utils::Status(utils::Error("close refused")); });
  auto closed = conn->Close();
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().message(), "close refused");
  EXPECT_EQ(wg.count(), 0);
  EXPECT_NE(sink->Take().find("[INFO    ] database: Closing database connection\n"),
            std::string::npos);
  EXPECT_EQ(db::ProcessMap(), nullptr);

  auto fresh = db::InitDb({"postgres", *real, false}, RegisterTestTables);
  PM_ASSERT_OK(fresh);
  PM_ASSERT_OK((*fresh)->SelectOne(n, "select 1"));
  EXPECT_EQ(n, 1);
}

TEST(Lifecycle, AClosedMapStaysAliveForThreadsThatStillHoldIt) {
  auto real = testing::ClusterParams();
  PM_ASSERT_OK(real);
  utils::WaitGroup wg;
  wg.Add();
  auto conn = db::Open({"postgres", *real, false}, RegisterTestTables, wg);
  PM_ASSERT_OK(conn);
  db::TableMap* held = &conn->map();
  // A request's transaction, open while the server stops.
  auto tx = held->Begin();
  PM_ASSERT_OK(tx);
  std::int64_t n = 0;
  PM_ASSERT_OK((*tx)->SelectOne(n, "select 1"));
  PM_ASSERT_OK(conn->Close());
  EXPECT_EQ(db::ProcessMap(), nullptr);
  // The map is closed but alive: its statements fail, its tables are there.
  EXPECT_FALSE(held->SelectOne(n, "select 1").ok());
  EXPECT_NE(held->FindTable("items"), nullptr);
  // The transaction began before Close and still answers after it, while new statements and
  // transactions on the map fail.
  PM_EXPECT_OK((*tx)->SelectOne(n, "select 2"));
  EXPECT_EQ(n, 2);
  (void)(*tx)->Rollback();
  tx->reset();
  EXPECT_FALSE(held->Begin().ok());
}

}  // namespace
}  // namespace pm::dbtest
