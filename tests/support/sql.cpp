/*
 * Runs one statement through an executor and turns a failed status into a gtest failure that shows
 * the SQL, so fixtures use the results without handling errors themselves.
 */
#include "tests/support/sql.h"

#include <gtest/gtest.h>

#include <utility>

#include "tests/support/assert_ok.h"

namespace pm::testing {

void MustExec(db::Executor& ex, const std::string& sql) {
  auto r = ex.Exec(sql);
  // A fatal gtest failure returns from this function only, so the caller's body still runs on
  // after a failed statement.
  PM_ASSERT_OK(r) << sql;
}

std::int64_t Count(db::Executor& ex, const std::string& sql) {
  std::int64_t n = -1;
  auto s = ex.SelectOne(n, sql);
  PM_EXPECT_OK(s) << sql;
  return n;
}

std::vector<std::string> Texts(db::Executor& ex, const std::string& sql) {
  std::vector<std::string> out;
  auto s = ex.Select(out, sql);
  PM_EXPECT_OK(s) << sql;
  return out;
}

std::unique_ptr<db::Transaction> Begin(db::TableMap& map) {
  auto tx = map.Begin();
  PM_EXPECT_OK(tx);
  return tx.ok() ? std::move(*tx) : nullptr;
}

std::int64_t AdvisoryWaits(db::Executor& ex) {
  return Count(
      ex,
      "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted AND database = "
      "(SELECT oid FROM pg_database WHERE datname = current_database())");
}

}  // namespace pm::testing
