#include "tests/support/sql.h"

#include <gtest/gtest.h>

#include <utility>

namespace pm::testing {

void MustExec(db::Executor& ex, const std::string& sql) {
  auto r = ex.Exec(sql);
  ASSERT_TRUE(r.ok()) << sql << ": " << r.error().message();
}

std::int64_t Count(db::Executor& ex, const std::string& sql) {
  std::int64_t n = -1;
  auto s = ex.SelectOne(n, sql);
  EXPECT_TRUE(s.ok()) << sql << ": " << s.error().message();
  return n;
}

std::vector<std::string> Texts(db::Executor& ex, const std::string& sql) {
  std::vector<std::string> out;
  auto s = ex.Select(out, sql);
  EXPECT_TRUE(s.ok()) << sql << ": " << s.error().message();
  return out;
}

std::unique_ptr<db::Transaction> Begin(db::TableMap& map) {
  auto tx = map.Begin();
  EXPECT_TRUE(tx.ok()) << tx.error().message();
  return tx.ok() ? std::move(*tx) : nullptr;
}

std::int64_t AdvisoryWaits(db::Executor& ex) {
  return Count(
      ex,
      "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted AND database = "
      "(SELECT oid FROM pg_database WHERE datname = current_database())");
}

}  // namespace pm::testing
