// The statements a connection prepares for the texts it is sent again and
// again: the answers and errors are those of statements parsed each time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/pq.h"
#include "db/table_map.h"
#include "tests/support/assert_ok.h"
#include "tests/support/pg.h"

namespace pm::dbtest {
namespace {

class StatementsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto params = testing::FreshDatabase("statements");
    PM_ASSERT_OK(params);
    params_ = new testing::PgParams(*params);
  }

  void SetUp() override {
    auto c = db::PgConnection::Connect(*params_);
    PM_ASSERT_OK(c);
    conn_ = std::move(*c);
  }

  // The first cell of `sql`'s answer, or the error's SQLSTATE and text.
  std::string Answer(const std::string& sql, const db::Params& params = {}) {
    auto r = conn_->Exec(sql, params);
    if (!r.ok()) return Failure(r.error());
    if (r->rows() == 0) return "(no row)";
    auto cell = r->cell(0, 0);
    return cell.null ? "NULL" : std::string(cell.text);
  }

  static std::string Failure(const utils::Error& e) {
    const auto* sql = e.As<db::SqlError>();
    return "error " + (sql ? sql->sqlstate : std::string("-")) + ": " + e.message();
  }

  // How many of this session's prepared statements have the text `sql`.
  std::int64_t Prepared(const std::string& sql) {
    auto r = conn_->Exec("SELECT count(*) FROM pg_prepared_statements WHERE statement = $1", {sql});
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? std::stoll(std::string(r->cell(0, 0).text)) : -1;
  }

  static testing::PgParams* params_;
  std::unique_ptr<db::PgConnection> conn_;
};

testing::PgParams* StatementsTest::params_ = nullptr;

TEST_F(StatementsTest, ATextSentAgainIsPreparedOnceAndAnswersAsBefore) {
  ASSERT_EQ(Answer("CREATE TABLE kv (k text PRIMARY KEY, v integer)"), "(no row)");
  const struct {
    std::string sql;
    db::Params params;
    std::string answer;
  } cases[] = {
      {"SELECT $1::integer + 1", {"41"}, "42"},
      {"SELECT upper($1)", {"abc"}, "ABC"},
      {"SELECT coalesce($1, 'none')", {std::nullopt}, "none"},
      {"SELECT 1 / $1::integer", {"0"}, "error 22012: division by zero"},
      {"SELECT nosuchcolumn FROM kv", {}, "error 42703: column \"nosuchcolumn\" does not exist"},
      {"SELEC 1", {}, "error 42601: syntax error at or near \"SELEC\""},
  };
  for (const auto& c : cases) {
    for (int use = 1; use <= 3; ++use) {
      EXPECT_EQ(Answer(c.sql, c.params), c.answer) << c.sql << ", use " << use;
      const bool parses = c.answer.rfind("error 42", 0) != 0;
      EXPECT_EQ(Prepared(c.sql), parses && use > 1 ? 1 : 0) << c.sql << ", use " << use;
    }
  }

  // Writes count once per execution, whatever the path.
  const std::string insert = "INSERT INTO kv (k, v) VALUES ($1, $2) RETURNING v";
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Answer(insert, {"k" + std::to_string(i), std::to_string(i * 10)}),
              std::to_string(i * 10));
  }
  EXPECT_EQ(Answer("SELECT string_agg(k || '=' || v, ',' ORDER BY k) FROM kv"), "k0=0,k1=10,k2=20");
  EXPECT_EQ(Answer(insert, {"k1", "5"}),
            "error 23505: duplicate key value violates unique constraint \"kv_pkey\"");
}

TEST_F(StatementsTest, PreparedStatementsOutliveTransactionsAndFollowTheSchema) {
  const std::string sql = "SELECT count(*) FROM pg_class WHERE relname = $1";
  PM_ASSERT_OK(conn_->Exec("BEGIN", {}));
  EXPECT_EQ(Answer(sql, {"pg_class"}), "1");
  EXPECT_EQ(Answer(sql, {"pg_class"}), "1");
  PM_ASSERT_OK(conn_->Exec("ROLLBACK", {}));
  EXPECT_EQ(Answer(sql, {"pg_type"}), "1");
  EXPECT_EQ(Prepared(sql), 1);

  // In a failed transaction the statement fails as any would, and works
  // once the transaction is over.
  const std::string fresh = "SELECT $1::integer * 2";
  EXPECT_EQ(Answer(fresh, {"2"}), "4");
  PM_ASSERT_OK(conn_->Exec("BEGIN", {}));
  EXPECT_EQ(Answer("SELECT 1/0"), "error 22012: division by zero");
  EXPECT_EQ(Answer(fresh, {"3"}),
            "error 25P02: current transaction is aborted, commands ignored until end of "
            "transaction block");
  PM_ASSERT_OK(conn_->Exec("ROLLBACK", {}));
  EXPECT_EQ(Answer(fresh, {"3"}), "6");
  EXPECT_EQ(Answer(fresh, {"4"}), "8");

  // A table whose columns change under a prepared "SELECT *" is read with
  // its new columns.
  PM_ASSERT_OK(conn_->Exec("CREATE TABLE wide (a integer)", {}));
  PM_ASSERT_OK(conn_->Exec("INSERT INTO wide VALUES (1)", {}));
  const std::string all = "SELECT * FROM wide";
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Answer(all), "1");
  ASSERT_EQ(Prepared(all), 1);
  PM_ASSERT_OK(conn_->Exec("ALTER TABLE wide ADD COLUMN b integer DEFAULT 2", {}));
  for (int i = 0; i < 2; ++i) {
    auto r = conn_->Exec(all, {});
    PM_ASSERT_OK(r);
    ASSERT_EQ(r->columns(), 2);
    EXPECT_EQ(r->cell(0, 1).text, "2");
  }

  // DISCARD ALL drops the session's statements: they are prepared again.
  PM_ASSERT_OK(conn_->Exec("DISCARD ALL", {}));
  EXPECT_EQ(Prepared(sql), 0);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Answer(sql, {"pg_class"}), "1");
  EXPECT_EQ(Prepared(sql), 1);
}

TEST_F(StatementsTest, AConnectionPreparesAtMostItsShareOfTexts) {
  const int texts = static_cast<int>(db::PgConnection::kMaxPrepared) + 50;
  for (int use = 0; use < 2; ++use) {
    for (int i = 0; i < texts; ++i) {
      ASSERT_EQ(Answer("SELECT $1::integer + " + std::to_string(i), {"1"}), std::to_string(i + 1));
    }
  }
  EXPECT_EQ(Answer("SELECT count(*) FROM pg_prepared_statements WHERE statement LIKE "
                   "'SELECT $1::integer + %'"),
            std::to_string(db::PgConnection::kMaxPrepared));

  // A long text is parsed each time, never kept.
  PM_ASSERT_OK(conn_->Exec("DISCARD ALL", {}));
  const std::string long_text =
      "SELECT $1::integer /* " + std::string(db::PgConnection::kMaxRememberedSize, 'x') + " */";
  for (int use = 0; use < 3; ++use) EXPECT_EQ(Answer(long_text, {"5"}), "5");
  EXPECT_EQ(Prepared(long_text), 0);
}

TEST_F(StatementsTest, AScriptRunsItsStatementsInOneGoAndStopsAtTheFirstError) {
  auto r =
      conn_->ExecScript("CREATE TABLE s1 (a integer); INSERT INTO s1 VALUES (7); SELECT a FROM s1");
  PM_ASSERT_OK(r);
  EXPECT_EQ(r->cell(0, 0).text, "7");
  auto failed =
      conn_->ExecScript("INSERT INTO s1 VALUES (8); SELECT 1/0; INSERT INTO s1 VALUES (9)");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(Failure(failed.error()), "error 22012: division by zero");
  // Outside a transaction the script is one: nothing of it is kept.
  EXPECT_EQ(Answer("SELECT string_agg(a::text, ',') FROM s1"), "7");
}

// A connection lost under the pool takes its statements with it: the next
// connection prepares its own.
TEST_F(StatementsTest, AReconnectedPoolPreparesItsStatementsAnew) {
  db::TableMap map(std::make_unique<db::Pool>(*params_), false);
  const std::string pid = "SELECT pg_backend_pid()";
  std::int64_t first = 0, again = 0;
  PM_ASSERT_OK(map.SelectOne(first, pid));
  PM_ASSERT_OK(map.SelectOne(again, pid));
  ASSERT_EQ(first, again) << "the pool should reuse its one connection";
  std::int64_t prepared = -1;
  const std::string count = "SELECT count(*) FROM pg_prepared_statements WHERE statement = $1";
  PM_ASSERT_OK(map.SelectOne(prepared, count, pid));
  EXPECT_EQ(prepared, 1);

  ASSERT_EQ(Answer("SELECT pg_terminate_backend($1::integer)", {std::to_string(first)}), "t");
  std::int64_t lost = 0;
  EXPECT_FALSE(map.SelectOne(lost, pid).ok());

  std::int64_t second = 0;
  PM_ASSERT_OK(map.SelectOne(second, pid));
  EXPECT_NE(second, first);
  PM_ASSERT_OK(map.SelectOne(prepared, count, pid));
  EXPECT_EQ(prepared, 0);
  PM_ASSERT_OK(map.SelectOne(again, pid));
  EXPECT_EQ(again, second);
  PM_ASSERT_OK(map.SelectOne(prepared, count, pid));
  EXPECT_EQ(prepared, 1);
}

}  // namespace
}  // namespace pm::dbtest
