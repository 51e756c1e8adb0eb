// The validator's checks that query the database, on PostgreSQL.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/table_map.h"
#include "model/validation.h"
#include "tests/support/assert_ok.h"
#include "tests/support/pg.h"

namespace pm::model {
namespace {

using Messages = ValidationErrors::Map;

// Passes every statement to the real executor and keeps its text and
// arguments.
class Recording final : public db::Executor {
 public:
  // Keeps a plain pointer, so the inner executor must outlive this object.
  explicit Recording(db::Executor& inner) : inner_(&inner) {}
  db::TableMap& map() override { return inner_->map(); }
  utils::Result<db::PgResult> Run(std::string_view sql, const db::Args& args) override {
    std::string line(sql);
    // Arguments follow the text after " | ", in order, which gives the lines the test compares,
    // such as "... id != $2 | first | 0".
    for (const auto& a : args) line += " | " + a.Display();
    // Recorded before the call, so a statement that fails is kept as well.
    statements.push_back(line);
    return inner_->Run(sql, args);
  }
  std::vector<std::string> statements;

 private:
  db::Executor* inner_;
};

class DatabaseChecksTest : public ::testing::Test {
 protected:
  // The database and its two rows are made once and shared, so a test that adds rows must roll
  // them back. If a step fails before map_ is set, it stays null and SetUp stops each test.
  static void SetUpTestSuite() {
    auto params = testing::FreshDatabase("validation");
    PM_ASSERT_OK(params);
    map_ = new db::TableMap(std::make_unique<db::Pool>(*params), false);
    // The doubled quote is SQL escaping: the stored name is O'Brien. The ids are given explicitly
    // because the tests pass them to Unique.
    for (const char* sql : {
             "CREATE TABLE things (id bigserial PRIMARY KEY, name text, code integer)",
             "INSERT INTO things (id, name, code) VALUES (1, 'first', 10), (2, 'O''Brien', 20)",
         }) {
      auto r = map_->Exec(sql);
      PM_ASSERT_OK(r) << sql;
    }
  }
  static void TearDownTestSuite() {
    delete map_;
    map_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(map_, nullptr); }

  static db::TableMap* map_;
};

db::TableMap* DatabaseChecksTest::map_ = nullptr;

TEST_F(DatabaseChecksTest, UniqueAndExistsRunTheirQueries) {
  Recording ex(*map_);
  Validator v(ex);
  // The fourth argument is the id of the record being checked, whose own row is left out of the
  // count. No row has id 0, so a new record is compared with all of them; with id 1 the row named
  // "first" no longer counts.
  EXPECT_FALSE(v.Unique("things", "name", "first", 0, "name", "pris"));    // a new record
  EXPECT_TRUE(v.Unique("things", "name", "first", 1, "name", "pris"));     // itself
  // This name belongs to row 2, so leaving out row 1 does not help.
  EXPECT_FALSE(v.Unique("things", "name", "O'Brien", 1, "name", "pris"));  // another row
  EXPECT_TRUE(v.Unique("things", "name", "nobody", 0, "name", "pris"));
  EXPECT_TRUE(v.Exists("things", "code", std::int64_t{20}, "code", "absent"));
  EXPECT_FALSE(v.Exists("things", "code", std::int64_t{30}, "code", "absent"));
  EXPECT_TRUE(v.NotExists("things", "code", std::int64_t{30}, "code", "utilisé"));
  EXPECT_FALSE(v.NotExists("things", "name", "first", "other", "utilisé"));
  // Messages are filed under the key given to the check, not the column, and repeats are kept: the
  // two failed Unique calls on "name" give "pris" twice.
  EXPECT_EQ(v.Errors().messages(),
            (Messages{{"name", {"pris", "pris"}}, {"code", {"absent"}}, {"other", {"utilisé"}}}));
  // One count per check and nothing else. The name with a quote appears unescaped because it
  // travels as an argument and not as part of the SQL text.
  EXPECT_EQ(ex.statements,
            (std::vector<std::string>{
                "SELECT count(1) FROM things WHERE name = $1 AND id != $2 | first | 0",
                "SELECT count(1) FROM things WHERE name = $1 AND id != $2 | first | 1",
                "SELECT count(1) FROM things WHERE name = $1 AND id != $2 | O'Brien | 1",
                "SELECT count(1) FROM things WHERE name = $1 AND id != $2 | nobody | 0",
                "SELECT count(1) FROM things WHERE code = $1 | 20",
                "SELECT count(1) FROM things WHERE code = $1 | 30",
                "SELECT count(1) FROM things WHERE code = $1 | 30",
                "SELECT count(1) FROM things WHERE name = $1 | first",
            }));
}

TEST_F(DatabaseChecksTest, ChecksSeeTheRowsOfTheirTransactionOnly) {
  auto begun = map_->Begin();
  PM_ASSERT_OK(begun);
  auto tx = std::move(*begun);
  PM_ASSERT_OK(tx->Exec("INSERT INTO things (id, name, code) VALUES (3, 'pending', 30)"));

  // Built on the transaction, so its queries run there and see the uncommitted row 3.
  Validator in_tx(*tx);
  EXPECT_FALSE(in_tx.Unique("things", "name", "pending", 0, "name", "pris"));
  // Passing id 3 leaves out the pending row itself, as for a record being updated.
  EXPECT_TRUE(in_tx.Unique("things", "name", "pending", 3, "name", "pris"));
  EXPECT_TRUE(in_tx.Exists("things", "code", std::int64_t{30}, "code", "absent"));
  EXPECT_FALSE(in_tx.NotExists("things", "code", std::int64_t{30}, "code", "utilisé"));
  EXPECT_EQ(in_tx.Errors().messages(), (Messages{{"name", {"pris"}}, {"code", {"utilisé"}}}));

  // The table map works outside the transaction and does not see the row.
  Validator outside(*map_);
  // PostgreSQL hides uncommitted rows from other transactions, so the name is still free and the
  // code still absent here.
  EXPECT_TRUE(outside.Unique("things", "name", "pending", 0, "name", "pris"));
  EXPECT_FALSE(outside.Exists("things", "code", std::int64_t{30}, "code", "absent"));
  EXPECT_EQ(outside.Errors().messages(), (Messages{{"code", {"absent"}}}));
  // Takes row 3 away again, since the other tests share the table.
  PM_ASSERT_OK(tx->Rollback());
}

TEST_F(DatabaseChecksTest, AFailingQueryIsAViolation) {
  Validator v(*map_);
  EXPECT_FALSE(v.Unique("missing", "name", "x", 0, "name", "pris"));
  EXPECT_FALSE(v.Exists("missing", "name", "x", "site", "absent"));
  // NotExists fails too: a query that gave no answer is not taken as proof that the value is
  // absent.
  EXPECT_FALSE(v.NotExists("things", "nothing", "x", "other", "utilisé"));
  // A value the column cannot take fails its query too.
  EXPECT_FALSE(v.Exists("things", "code", "not a number", "code", "absent"));
  EXPECT_EQ(
      v.Errors().messages(),
      (Messages{
          {"name", {"pris"}}, {"site", {"absent"}}, {"other", {"utilisé"}}, {"code", {"absent"}}}));
  // The order is that of the keys, not of the checks: "code" was added last and comes first.
  EXPECT_EQ(v.Errors().JsonText(),
            R"([{"detail":"absent","source":{"pointer":"data/attributes/code"}},)"
            R"({"detail":"pris","source":{"pointer":"data/attributes/name"}},)"
            R"({"detail":"utilisé","source":{"pointer":"data/attributes/other"}},)"
            R"({"detail":"absent","source":{"pointer":"data/attributes/site"}}])");
  EXPECT_EQ(v.Errors().Text(),
            "Validation errors: map[code:[absent] name:[pris] other:[utilisé] site:[absent]]");

  // In a transaction the failed query is still a violation.
  auto begun = map_->Begin();
  PM_ASSERT_OK(begun);
  Validator in_tx(**begun);
  // This error leaves the PostgreSQL transaction aborted, and it refuses further statements until
  // it is rolled back.
  EXPECT_FALSE(in_tx.Exists("missing", "name", "x", "site", "absent"));
  EXPECT_EQ(in_tx.Errors().messages(), (Messages{{"site", {"absent"}}}));
  PM_EXPECT_OK((*begun)->Rollback());
}

// An import checks thousands of values in one transaction: the locks it
// holds stay bounded per column, where one lock per value exhausted the
// server's lock table (and the failed lock read as a taken name).
TEST_F(DatabaseChecksTest, ManyUniqueChecksInOneTransactionHoldBoundedLocks) {
  auto begun = map_->Begin();
  PM_ASSERT_OK(begun);
  auto tx = std::move(*begun);
  Validator v(*tx);
  for (int i = 0; i < 3000; ++i) {
    // None of these names is in the table, so a false result would mean that the check's own query
    // or lock failed.
    ASSERT_TRUE(v.Unique("things", "name", "value-" + std::to_string(i), 0, "name", "pris")) << i;
  }
  std::int64_t held = 0;
  // Asked through the same transaction, because pg_backend_pid() names the connection that runs
  // the query, and the locks belong to that one.
  PM_ASSERT_OK(tx->SelectOne(held,
                             "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' "
                             "AND pid = pg_backend_pid()"));
  // The lower bound shows that the checks do take locks and spread them over many keys, not one
  // for the whole column.
  EXPECT_GT(held, 100);
  // With 3000 values on at most 512 locks, some lock must serve six values or more, so different
  // values can share one.
  EXPECT_LE(held, 512);
  // Two checks of one value still meet on one lock.
  EXPECT_FALSE(v.Unique("things", "name", "first", 0, "name", "pris"));
  PM_ASSERT_OK(tx->Rollback());
}

}  // namespace
}  // namespace pm::model
