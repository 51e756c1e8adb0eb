// A database made like `db dump` makes it (tables, seed rows, reporting
// views) as the process-wide table map, and controllers on simulated time.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/table_map.h"
#include "jobs/controller.h"
#include "tests/support/buffer_sink.h"
#include "tests/support/pg_suite.h"
#include "utils/wait_group.h"

namespace pm::jobstest {

class JobsDbTest : public testing::PgSuiteTest {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Options on the simulated time and the process-wide table map.
  jobs::ControllerOptions Options();
  // A controller counted in wg_, stopped by TearDown.
  jobs::Controller& NewController(jobs::ControllerOptions options);
  jobs::Controller& NewController() { return NewController(Options()); }
  // Moves the simulated time and waits until the runs it made due ended.
  void Advance(utils::Duration d);

  // Inserts a session expiring at `expiry`.
  void AddSession(const std::string& id, const utils::Time& expiry);

  jobs::ManualTime time_{utils::Time::UnixUTC(1530863397)};  // 2018-07-06T07:49:57Z
  utils::WaitGroup wg_;
  std::shared_ptr<testing::BufferSink> log_;
  std::unique_ptr<jobs::Controller> controller_;
};

}  // namespace pm::jobstest
