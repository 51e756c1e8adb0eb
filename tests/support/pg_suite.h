// The base of the fixtures on PostgreSQL: one fresh database per test
// program, shared by its suites, with its tables, a DES key file and the
// SQL trace captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/table_map.h"
#include "tests/support/buffer_sink.h"
#include "tests/support/pg.h"
#include "tests/support/sql.h"

namespace pm::testing {

struct PgSuiteOptions {
  std::string name;  // of the database, made afresh (FreshDatabase)
  db::Registrar register_tables;
  // The map logs its statements at DEBUG on the logger "database", which
  // the suite then captures (sql_trace_).
  bool trace = false;
  // db::InitDb's process-wide map, or a map of the suite's own.
  bool process_wide = true;
  // The tables created, in this order; empty: every registered table.
  std::vector<std::string> tables = {};
  bool create_tables = true;
  // Run after the tables in one text (several statements), e.g. a seed.
  std::string script = "";
};

class PgSuiteTest : public ::testing::Test {
 protected:
  // For the derived fixture's SetUpTestSuite: opens the database of the
  // process on the first call, later calls return at once. A fatal failure
  // when a step fails or when a later call names another database.
  static void OpenSuite(const PgSuiteOptions& options);

 public:
  static std::unique_ptr<db::Transaction> Begin() { return testing::Begin(*map_); }
  static std::int64_t Count(const std::string& sql) { return testing::Count(*map_, sql); }
  static std::vector<std::string> Texts(const std::string& sql) {
    return testing::Texts(*map_, sql);
  }
  static void Exec(const std::string& sql) { MustExec(*map_, sql); }
  // Empties the tables and restarts their sequences.
  static void Truncate(const std::vector<std::string>& tables);
  // What the trace captured since the last call ("" without trace).
  static std::string TakeTrace() { return sql_trace_ ? sql_trace_->Take() : ""; }

  static db::TableMap* map_;
  static PgParams params_;
  static std::string key_file_;  // an 8-byte DES key
  static std::shared_ptr<BufferSink> sql_trace_;

 private:
  static std::string name_;
};

}  // namespace pm::testing
