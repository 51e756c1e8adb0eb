/*
 * Runs job controllers on simulated time against a seeded database. SetUp empties the tables the
 * jobs write to and starts a new log capture, and TearDown stops the controller before destroying
 * it. Advance moves the clock and then waits until idle, so that a test reads the results of
 * finished runs.
 */
#include "tests/jobs/fixture.h"

#include "model/setup_db.h"
#include "model/tables.h"
#include "tests/support/assert_ok.h"
#include "tests/support/pg.h"

namespace pm::jobstest {

void JobsDbTest::SetUpTestSuite() {
  // Keeps a database that is already open instead of seeding another.
  if (map_ != nullptr) return;
  PM_ASSERT_OK_AND_ASSIGN(std::string seed, model::SetupDb("UTC", "secret"));
  OpenSuite({.name = "jobs", .register_tables = model::RegisterTables, .script = seed});
}

void JobsDbTest::SetUp() {
  ASSERT_NE(map_, nullptr);
  for (const char* table : {"sessions", "transfer_log", "partners"}) {
    Exec(std::string("DELETE FROM ") + table);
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
  // Counted first, so the group includes the controller before it can finish.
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

}  // namespace pm::jobstest
