// The hourly session clean-up and view refresh, run by a controller.
#include "jobs/background/maintenance.h"

#include <gtest/gtest.h>

#include <chrono>

#include "model/transfer_log.h"
#include "tests/jobs/fixture.h"
#include "tests/support/assert_ok.h"
#include "tests/support/sql.h"

namespace pm::jobstest {
namespace {

using std::chrono::hours;
using std::chrono::seconds;

// Tests schedule a job with Every and move the clock with Advance, so the jobs run through the
// controller and its logging and are not called directly.
class MaintenanceTest : public JobsDbTest {
 protected:
  void AddTransfer(const std::string& file, const utils::Time& start, q37::TransferStatus status) {
    model::TransferLog t;
    t.FileName = file;
    t.RuleName = "rule";
    t.OriginHostId = "A";
    t.DestinationHostId = "B";
    t.StartTime = start;
    t.EndTime = start.Add(seconds(2));
    // Two seconds in nanoseconds, in step with EndTime above.
    t.Duration = 2000000000;
    t.Size = 100;
    t.Status = status;
    auto s = map_->Insert(t);
    PM_ASSERT_OK(s);
  }
  // A sum over no rows is null in SQL, so coalesce makes an empty view count as 0. The cast gives
  // Count a bigint whatever type the sum has.
  std::int64_t Total(const std::string& view) {
    return Count("SELECT coalesce(sum(totalcount), 0)::bigint FROM " + view);
  }
};

TEST_F(MaintenanceTest, CleanSessionDeletesOnlyExpiredSessions) {
  auto& c = NewController();
  // Taken before the clock moves: the moment of the job's first run. The sessions expire one
  // second on either side of it, which pins the comparison to the time of the run and not to the
  // time of scheduling.
  const utils::Time run_at = time_.Now().Add(hours(1));
  AddSession("expired", run_at.Add(-seconds(1)));
  AddSession("alive", run_at.Add(seconds(1)));
  const std::string id = c.Every(hours(1), jobs::background::CleanSession);
  Advance(hours(1));
  EXPECT_EQ(testing::Texts(*map_, "SELECT session_id FROM sessions"),
            std::vector<std::string>{"alive"});
  const std::string log = log_->Take();
  // Every returns the job's id, and the log lines carry it in parentheses, which ties them to this
  // job.
  EXPECT_NE(log.find("INFO (" + id + ") Cleaning sessions\n"), std::string::npos) << log;
  EXPECT_NE(log.find("INFO (" + id + ") Sessions cleaned\n"), std::string::npos) << log;
}

TEST_F(MaintenanceTest, RefreshViewsCarriesTheTransferLogIntoEveryView) {
  const utils::Time start = utils::Time::UnixUTC(1530863397);
  AddTransfer("a", start, q37::TransferStatus::kDone);
  // Thirty hours is more than a day, so the two transfers land in different day rows in any time
  // zone.
  AddTransfer("b", start.Add(hours(30)), q37::TransferStatus::kError);
  auto& c = NewController();
  c.Every(hours(1), jobs::background::RefreshViews);
  Advance(hours(1));
  for (const char* view : {"transfer_hour_report_data", "transfer_day_report_data",
                           "transfer_month_report_data", "transfer_year_report_data"}) {
    EXPECT_EQ(Total(view), 2) << view;
  }
  // Only the transfer with kError counts as a failure, so one day row has a kocount of 1 and the
  // other does not.
  EXPECT_EQ(Count("SELECT count(*) FROM transfer_day_report_data WHERE kocount = 1"), 1);
  EXPECT_EQ(log_->Take().find("ERROR"), std::string::npos);
}

TEST_F(MaintenanceTest, AFailedRefreshUndoesTheRefreshesBeforeIt) {
  AddTransfer("a", utils::Time::UnixUTC(1530863397), q37::TransferStatus::kDone);
  auto& c = NewController();
  c.Every(hours(1), jobs::background::RefreshViews);
  Advance(hours(1));
  // The baseline: one transfer, carried over by a run that succeeded.
  ASSERT_EQ(Total("transfer_hour_report_data"), 1);

  AddTransfer("b", utils::Time::UnixUTC(1530863397), q37::TransferStatus::kDone);
  testing::MustExec(*map_, "ALTER MATERIALIZED VIEW transfer_day_report_data RENAME TO day_away");
  Advance(hours(1));
  testing::MustExec(*map_, "ALTER MATERIALIZED VIEW day_away RENAME TO transfer_day_report_data");
  // The log table now holds two transfers, so a refresh that had been kept would give 2 here.
  // Renaming the day view did not touch the data of this one.
  EXPECT_EQ(Total("transfer_hour_report_data"), 1);
  const std::string log = log_->Take();
  EXPECT_NE(log.find(") A job exited with error: An error occured while refreshing view "
                     "transfer_day_report_data: "),
            std::string::npos)
      << log;

  // The error did not unschedule the job: the next hourly run finds the view again and carries
  // both transfers.
  Advance(hours(1));
  EXPECT_EQ(Total("transfer_year_report_data"), 2);
}

}  // namespace
}  // namespace pm::jobstest
