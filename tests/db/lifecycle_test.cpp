#include <gtest/gtest.h>

#include "db/database.h"
#include "tests/db/records.h"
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
  auto conn = db::Open({"postgres", testing::UnreachableParams(), false}, RegisterTestTables, wg);
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  EXPECT_NE(conn->map().FindTable("items"), nullptr);
  std::int64_t n = 0;
  EXPECT_FALSE(conn->map().SelectOne(n, "select 1").ok());

  auto real = testing::ClusterParams();
  ASSERT_TRUE(real.ok()) << real.error().message();
  auto again = db::InitDb({"postgres", *real, true}, RegisterTestTables);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, &conn->map());
  EXPECT_FALSE((*again)->SelectOne(n, "select 1").ok());  // still the first settings

  auto sink = testing::CaptureLogger("database");
  conn->SetCloser([](db::TableMap&) { return utils::Status(utils::Error("close refused")); });
  auto closed = conn->Close();
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().message(), "close refused");
  EXPECT_EQ(wg.count(), 0);
  EXPECT_NE(sink->Take().find("[INFO    ] database: Closing database connection\n"),
            std::string::npos);
  EXPECT_EQ(db::ProcessMap(), nullptr);

  auto fresh = db::InitDb({"postgres", *real, false}, RegisterTestTables);
  ASSERT_TRUE(fresh.ok());
  ASSERT_TRUE((*fresh)->SelectOne(n, "select 1").ok());
  EXPECT_EQ(n, 1);
}

TEST(Lifecycle, AClosedMapStaysAliveForThreadsThatStillHoldIt) {
  auto real = testing::ClusterParams();
  ASSERT_TRUE(real.ok()) << real.error().message();
  utils::WaitGroup wg;
  wg.Add();
  auto conn = db::Open({"postgres", *real, false}, RegisterTestTables, wg);
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  db::TableMap* held = &conn->map();
  // A request's transaction, open while the server stops.
  auto tx = held->Begin();
  ASSERT_TRUE(tx.ok()) << tx.error().message();
  std::int64_t n = 0;
  ASSERT_TRUE((*tx)->SelectOne(n, "select 1").ok());
  ASSERT_TRUE(conn->Close().ok());
  EXPECT_EQ(db::ProcessMap(), nullptr);
  // The map is closed but alive: its statements fail, its tables are there.
  EXPECT_FALSE(held->SelectOne(n, "select 1").ok());
  EXPECT_NE(held->FindTable("items"), nullptr);
  EXPECT_TRUE((*tx)->SelectOne(n, "select 2").ok());
  EXPECT_EQ(n, 2);
  (void)(*tx)->Rollback();
  tx->reset();
  EXPECT_FALSE(held->Begin().ok());
}

}  // namespace
}  // namespace pm::dbtest
