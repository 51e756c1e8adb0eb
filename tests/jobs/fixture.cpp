#include "tests/jobs/fixture.h"

#include <libpq-fe.h>

#include "db/database.h"
#include "model/setup_db.h"
#include "model/tables.h"
#include "tests/support/assert_ok.h"
#include "tests/support/pg.h"
#include "tests/support/sql.h"

namespace pm::jobstest {

db::TableMap* JobsDbTest::map_ = nullptr;

void JobsDbTest::SetUpTestSuite() {
  if (map_ != nullptr) return;
  auto params = testing::FreshDatabase("jobs");
  PM_ASSERT_OK(params);
  auto map = db::InitDb({"postgres", *params, false}, model::RegisterTables);
  PM_ASSERT_OK(map);
  std::string script;
  for (const auto& [table, statement] : (*map)->CreateStatements()) script += statement + "\n";
  auto seed = model::SetupDb("UTC", "secret");
  PM_ASSERT_OK(seed);
  script += *seed;
  // Several statements in one text: the simple query protocol.
  pg_conn* raw = testing::ConnectRaw(*params);
  PGresult* r = PQexec(raw, script.c_str());
  const ExecStatusType status = PQresultStatus(r);
  const std::string error = PQresultErrorMessage(r);
  PQclear(r);
  PQfinish(raw);
  ASSERT_EQ(status, PGRES_COMMAND_OK) << error;
  map_ = *map;
}

void JobsDbTest::SetUp() {
  ASSERT_NE(map_, nullptr);
  for (const char* table : {"sessions", "transfer_log", "partners"}) {
    testing::MustExec(*map_, std::string("DELETE FROM ") + table);
  }
  log_ = testing::CaptureMessages("jobs");
}

void JobsDbTest::TearDown() {
  if (controller_) controller_->Stop();
  controller_.reset();
}

jobs::ControllerOptions JobsDbTest::Options() {
  jobs::ControllerOptions o;
  o.clock = &time_;
  o.tickers = time_.Tickers();
  return o;
}

jobs::Controller& JobsDbTest::NewController(jobs::ControllerOptions options) {
  wg_.Add();
  controller_ = std::make_unique<jobs::Controller>(wg_, std::move(options));
  return *controller_;
}

void JobsDbTest::Advance(utils::Duration d) {
  time_.Advance(d);
  time_.WaitIdle();
}

void JobsDbTest::AddSession(const std::string& id, const utils::Time& expiry) {
  auto r = map_->Exec(
      "INSERT INTO sessions (session_id, expiration_date, user_id) VALUES ($1, $2, 0)", id, expiry);
  PM_ASSERT_OK(r);
}

std::int64_t JobsDbTest::Count(const std::string& sql) { return testing::Count(*map_, sql); }

}  // namespace pm::jobstest
