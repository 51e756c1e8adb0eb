/*
 * Checks scheduling, skipping and shutdown of the controller on simulated time and without a
 * database. The fixture's begin function counts its calls and then fails, so a call to it shows
 * that a tick was taken, while job functions are not reached. Tests advance the time, wait until
 * the tickers are idle, and only then look at the counters or the captured log.
 */
#include "jobs/controller.h"

#include <gtest/gtest.h>

#include <atomic>

#include "tests/support/buffer_sink.h"

namespace pm::jobs {
namespace {

using std::chrono::seconds;

// Controllers whose transactions never open: what runs without a database.
class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = testing::CaptureMessages("jobs");
    // Stop calls Done, so the group has to hold one count before a controller is made.
    wg_.Add();
  }

  ControllerOptions Options() {
    ControllerOptions o;
    o.clock = &time_;
    o.tickers = time_.Tickers();
    o.begin = [this]() -> utils::Result<std::unique_ptr<db::Transaction>> {
      ++begins_;
      return utils::Error("connection refused");
    };
    return o;
  }

  ManualTime time_{utils::Time::UnixUTC(1530863397)};
  utils::WaitGroup wg_;
  std::atomic<int> begins_{0};
  std::shared_ptr<testing::BufferSink> log_;
};

// The counter is held by reference: tests declare it before the controller, whose destructor joins
// the threads before the counter goes away.
JobFunc Counting(std::atomic<int>& runs) {
  return [&runs](JobContext&) {
    ++runs;
    return utils::Ok();
  };
}

TEST_F(ControllerTest, StopWithoutRunsLogsBothLinesAndCountsOutOnce) {
  Controller c(wg_, Options());
  c.Stop();
  c.Stop();
  EXPECT_EQ(wg_.count(), 0);
  // The second Stop adds neither another pair of lines nor another count, which would take the
  // group below zero.
  EXPECT_EQ(log_->Take(),
            "INFO Job controller asked to exit. Waiting for active jobs to finish\n"
            "INFO Job controller exited\n");
}

TEST_F(ControllerTest, JobIdsAreTenLowerCaseHexDigits) {
  Controller c(wg_, Options());
  for (int i = 0; i < 20; ++i) {
    // With zero runs the loop is left at once, so these threads end without waiting for a tick.
    const std::string id = c.EveryN(seconds(60), 0, [](JobContext&) { return utils::Ok(); });
    EXPECT_EQ(id.size(), 10u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  }
  c.Stop();
}

TEST_F(ControllerTest, JobsThatCannotRunEndAtStopWithoutTouchingTheDatabase) {
  std::atomic<int> runs{0};
  Controller c(wg_, Options());
  const std::string none = c.EveryN(seconds(60), 0, Counting(runs));
  const std::string zero = c.Every(Duration(0), Counting(runs));
  const std::string negative = c.Every(-seconds(5), Counting(runs));
  // One second in the past gives At a period of minus one second, hence no ticker.
  const std::string past = c.At(time_.Now().Add(-seconds(1)), Counting(runs));
  time_.Advance(std::chrono::hours(24));
  time_.WaitIdle();
  c.Stop();
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(begins_, 0);
  const std::string log = log_->Take();
  // The job with zero runs never enters its loop and so leaves no line, unlike the three without a
  // ticker, which wait for the cancellation and log their exit.
  EXPECT_EQ(log.find("(" + none + ")"), std::string::npos) << log;
  for (const auto& id : {zero, negative, past}) {
    EXPECT_NE(log.find("DEBUG (" + id + ") Job controller asked to exit. Exiting\n"),
              std::string::npos)
        << log;
  }
}

TEST_F(ControllerTest, RunsWhoseTransactionCannotOpenAreSkippedAndNotCounted) {
  std::atomic<int> runs{0};
  Controller c(wg_, Options());
  const std::string id = c.EveryN(seconds(60), 1, Counting(runs));
  for (int tick = 1; tick <= 3; ++tick) {
    time_.Advance(seconds(60));
    time_.WaitIdle();
    // WaitIdle has returned, so the thread is back in Next and the counter is settled.
    EXPECT_EQ(begins_, tick);  // the job is still waiting for its one run
  }
  EXPECT_EQ(runs, 0);
  const std::string skipped = "DEBUG (" + id + ") Preparing context to run\nERROR (" + id +
                              ") Job execution skipped because of errors: Cannot open a transation "
                              "database (connection refused)\n";
  EXPECT_EQ(log_->Take(), skipped + skipped + skipped);
  c.Stop();
  // The exit line shows that three skipped ticks did not use up the single run: the thread was
  // still waiting when Stop came.
  EXPECT_NE(log_->Take().find("DEBUG (" + id + ") Job controller asked to exit. Exiting\n"),
            std::string::npos);
}

TEST_F(ControllerTest, TheFirstRunComesOnePeriodAfterScheduling) {
  Controller c(wg_, Options());
  c.Every(seconds(60), [](JobContext&) { return utils::Ok(); });
  c.At(time_.Now().Add(seconds(90)), [](JobContext&) { return utils::Ok(); });
  // At 59 seconds nothing is due, at 60 the periodic job's tick falls due, and at 90 the one from
  // At; the periodic job's second would come at 120.
  time_.Advance(seconds(59));
  time_.WaitIdle();
  EXPECT_EQ(begins_, 0);
  time_.Advance(seconds(1));
  time_.WaitIdle();
  EXPECT_EQ(begins_, 1);
  time_.Advance(seconds(30));
  time_.WaitIdle();
  EXPECT_EQ(begins_, 2);
  c.Stop();
}

TEST_F(ControllerTest, NothingStartsAfterStop) {
  Controller c(wg_, Options());
  c.Stop();
  c.Every(seconds(1), [](JobContext&) { return utils::Ok(); });
  // Every still returns an id after Stop, so the size is what shows that no job was added.
  EXPECT_EQ(c.size(), 0u);
}

TEST_F(ControllerTest, StartControllerKeepsTheProcessController) {
  Controller& c = StartController(wg_, Options());
  EXPECT_EQ(CurrentController(), &c);
  EXPECT_EQ(log_->Take(), "INFO Job controller started\n");
  // The process's controller outlives this fixture, whose wait group and clock it refers to, so
  // its threads must be ended here; its destructor then finds the halt already done.
  c.Stop();
  EXPECT_EQ(wg_.count(), 0);
}

}  // namespace
}  // namespace pm::jobs
