/*
 * Opens one database per process and keeps it in static members that all derived fixtures share.
 * OpenSuite must succeed before any other helper is used, as they work through map_. It makes the
 * database, the map, the tables, the optional script and the key file, in that order.
 */
#include "tests/support/pg_suite.h"

#include <utility>

#include "tests/support/assert_ok.h"

namespace pm::testing {

db::TableMap* PgSuiteTest::map_ = nullptr;
PgParams PgSuiteTest::params_;
std::string PgSuiteTest::key_file_;
std::shared_ptr<BufferSink> PgSuiteTest::sql_trace_;
std::string PgSuiteTest::name_;

void PgSuiteTest::OpenSuite(const PgSuiteOptions& options) {
  if (map_ != nullptr) {
    ASSERT_EQ(options.name, name_) << "one database per test program";
    return;
  }
  PM_ASSERT_OK_AND_ASSIGN(params_, FreshDatabase(options.name));
  // Captured before the first statement runs, so creating the tables is traced as well; call
  // TakeTrace before looking at a test's own statements.
  if (options.trace) sql_trace_ = CaptureLogger("database");
  db::TableMap* map = nullptr;
  if (options.process_wide) {
    PM_ASSERT_OK_AND_ASSIGN(
        map, db::InitDb({"postgres", params_, options.trace}, options.register_tables));
  } else {
    // Lives as long as the process, as the process-wide map does.
    static std::unique_ptr<db::TableMap> own;
    own = std::make_unique<db::TableMap>(std::make_unique<db::Pool>(params_), options.trace);
    options.register_tables(*own);
    map = own.get();
  }
  if (options.create_tables) {
    const auto statements = map->CreateStatements();
    if (options.tables.empty()) {
      for (const auto& [table, statement] : statements) MustExec(*map, statement);
    } else {
      for (const auto& table : options.tables) {
        auto it = statements.find(table);
        ASSERT_NE(it, statements.end()) << "no table " << table;
        MustExec(*map, it->second);
      }
    }
  }
  // An empty text must be skipped: RunScript reports it as an error, since the server answers with
  // neither of the two accepted states.
  if (!options.script.empty()) {
    PM_ASSERT_OK(RunScript(params_, options.script));
  }
  key_file_ = WriteDesKeyFile(options.name + "-suite");
  name_ = options.name;
  // Set last, so a failure above leaves it null and the next call does not take the suite for
  // open.
  map_ = map;
}

void PgSuiteTest::Truncate(const std::vector<std::string>& tables) {
  // One statement for all tables, because PostgreSQL refuses to truncate a table that another one
  // references unless both are named together. The list must not be empty.
  std::string sql = "TRUNCATE ";
  for (std::size_t i = 0; i < tables.size(); ++i) sql += (i ? ", " : "") + tables[i];
  Exec(sql + " RESTART IDENTITY");
}

}  // namespace pm::testing
