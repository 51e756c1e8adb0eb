// The job loop with real transactions: commit, rollback, skipped runs, and
// a stop that waits for the run in progress.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <thread>

#include "db/database.h"
#include "model/tables.h"
#include "tests/jobs/fixture.h"
#include "tests/support/pg.h"

namespace pm::jobstest {
namespace {

using std::chrono::seconds;

// A job that stores the session `id`, then ends as `end` says.
jobs::JobFunc Storing(std::string id, std::function<utils::Status()> end) {
  // The job owns its id and its ending, because it is called again at each tick, long after this
  // function has returned. If the insert fails, PM_TRY returns that error and `end` is not called.
  return [id = std::move(id), end = std::move(end)](jobs::JobContext& ctx) -> utils::Status {
    PM_TRY(ctx.Db.Exec(
        "INSERT INTO sessions (session_id, expiration_date, user_id) VALUES ($1, now(), 0)",
        id + "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())));
    // By now the row is in the transaction, so what `end` returns or throws decides whether it is
    // kept.
    return end();
  };
}

class ControllerDbTest : public JobsDbTest {
 protected:
  // Matches on the prefix, since Storing appends a clock reading to make the session ids of
  // repeated runs differ. The dash ends the prefix, so "late" would not count a row of "later".
  std::int64_t Stored(const std::string& id) {
    return Count("SELECT count(*) FROM sessions WHERE session_id LIKE '" + id + "-%'");
  }
};

TEST_F(ControllerDbTest, CommitsSuccessfulRunsAndRollsBackFailedOnes) {
  auto& c = NewController();
  const std::string good = c.Every(seconds(60), Storing("good", [] { return utils::Ok(); }));
  const std::string bad =
      c.Every(seconds(60), Storing("bad", [] { return utils::Status(utils::Error("refused")); }));
  // Each call makes both jobs due once, so each of them runs twice in all.
  Advance(seconds(60));
  Advance(seconds(60));
  EXPECT_EQ(Stored("good"), 2);
  // Both failed runs had inserted their row before returning the error, so zero means that they
  // were rolled back.
  EXPECT_EQ(Stored("bad"), 0);
  const std::string log = log_->Take();
  const std::string failed = "ERROR (" + bad + ") A job exited with error: refused\n";
  EXPECT_NE(log.find(failed), std::string::npos) << log;
  // Searching again from one past the first match finds the second run's line.
  EXPECT_NE(log.find(failed, log.find(failed) + 1), std::string::npos)
      << "runs again at its next tick\n"
      << log;
  // The two jobs run at once: their lines interleave.
  for (const char* line : {") Preparing context to run\n", ") Starting job\n", ") Job done\n"}) {
    EXPECT_NE(log.find("DEBUG (" + good + line), std::string::npos) << log;
  }
  EXPECT_EQ(log.find("ERROR (" + good + ")"), std::string::npos) << log;
}

TEST_F(ControllerDbTest, ThrowingRunsRollBackAreCountedAndShowTheStackOnlyUnderPmDebug) {
  const struct {
    const char* pm_debug;  // nullptr: unset
    // Whether a stack trace is expected. Just the exact text "true" turns it on; capitals or a
    // trailing blank do not.
    bool stack;
  } runs[] = {{nullptr, false}, {"true", true}, {"TRUE", false}, {"true ", false}};
  auto& c = NewController();
  // Four runs, one for each entry of the table, so that a fifth tick can show that throwing runs
  // use up the count.
  const std::string id =
      c.EveryN(seconds(60), 4,
               Storing("thrown", []() -> utils::Status { throw std::runtime_error("boom"); }));
  const std::string prefix = "ERROR (" + id + ") A job exited with error: boom";
  for (const auto& run : runs) {
    if (run.pm_debug) {
      ::setenv("PM_DEBUG", run.pm_debug, 1);
    } else {
      ::unsetenv("PM_DEBUG");
    }
    // The variable is set before the time moves, and Advance returns after the run has ended, so
    // each run sees its own entry's value.
    Advance(seconds(60));
    const std::string log = log_->Take();
    const auto at = log.find(prefix);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string rest = log.substr(at + prefix.size());
    if (run.stack) {
      // Searching backwards from position 0 can match at the start only, which makes this a test
      // for a prefix.
      EXPECT_EQ(rest.rfind("stack trace:\n", 0), 0u) << rest;
    } else {
      EXPECT_EQ(rest.rfind("\n", 0), 0u) << rest;
    }
  }
  ::unsetenv("PM_DEBUG");
  Advance(seconds(60));  // four runs counted: the job has ended
  EXPECT_EQ(log_->Take(), "");
  EXPECT_EQ(Stored("thrown"), 0);
}

TEST_F(ControllerDbTest, AFailedCommitIsLoggedAndTheRunCounted) {
  auto& c = NewController();
  const std::string id = c.EveryN(seconds(60), 1, [](jobs::JobContext& ctx) {
    (void)ctx.Db.Exec("SELECT 1/0");  // the transaction is now failed
    // The job reports success although its statement failed, so the controller goes on to commit
    // and the error shows up there.
    return utils::Ok();
  });
  Advance(seconds(60));
  const std::string log = log_->Take();
  EXPECT_NE(
      log.find(
          "ERROR (" + id +
          ") An error occured while comitting the transaction: Could not complete operation in a "
          "failed transaction\n"),
      std::string::npos)
      << log;
  // The one run allowed was used up by the failed commit, so nothing more is logged.
  Advance(seconds(60));
  EXPECT_EQ(log_->Take(), "");
}

TEST_F(ControllerDbTest, ARunSkippedWhileTheDatabaseIsAwayRunsOnceItIsBack) {
  db::TableMap away(std::make_unique<db::Pool>(testing::UnreachableParams()), false);
  model::RegisterTables(away);
  int begins = 0;
  auto options = Options();
  // The first two transactions are asked of the unreachable database and the third of the real
  // one. The lambda refers to `away` and `begins`, so both have to outlive the controller's use of
  // it.
  options.begin = [&] { return ++begins <= 2 ? away.Begin() : map_->Begin(); };
  auto& c = NewController(std::move(options));
  const std::string id = c.EveryN(seconds(60), 1, Storing("late", [] { return utils::Ok(); }));
  // A skipped tick must not use up the single run the job is allowed; otherwise the third tick
  // would store nothing.
  for (int tick = 1; tick <= 2; ++tick) {
    Advance(seconds(60));
    const std::string log = log_->Take();
    const std::string skipped =
        "ERROR (" + id +
        ") Job execution skipped because of errors: Cannot open a transation database (";
    EXPECT_NE(log.find(skipped), std::string::npos) << log;
    EXPECT_EQ(Stored("late"), 0);
  }
  Advance(seconds(60));
  EXPECT_EQ(Stored("late"), 1);
  Advance(seconds(60));
  EXPECT_EQ(Stored("late"), 1);
  // The fourth tick did not even ask for a transaction, so the job has really ended.
  EXPECT_EQ(begins, 3);
  c.Stop();  // before `away` goes
}

TEST_F(ControllerDbTest, StopReturnsOnlyAfterTheRunInProgressCommitted) {
  std::promise<void> started;
  auto& c = NewController();
  // A promise can be set once, so the job must not start a second time; the test moves the time by
  // one period only.
  const std::string id = c.Every(seconds(60), [&](jobs::JobContext& ctx) -> utils::Status {
    started.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return Storing("slow", [] { return utils::Ok(); })(ctx);
  });
  // Moves the clock directly, because the fixture's Advance would wait for the run to end and
  // leave nothing in progress to stop.
  time_.Advance(seconds(60));
  started.get_future().wait();
  const auto before = std::chrono::steady_clock::now();
  c.Stop();
  // The job sleeps 300 ms from about the moment the wait ends; asking for 200 leaves room for this
  // thread waking up late.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(200));
  EXPECT_EQ(Stored("slow"), 1);
  // NewController added one to the group, and the controller has given it back by the time Stop
  // returns.
  EXPECT_EQ(wg_.count(), 0);
  const std::string log = log_->Take();
  const auto asked =
      log.find("INFO Job controller asked to exit. Waiting for active jobs to finish\n");
  const auto done = log.find("DEBUG (" + id + ") Job done\n");
  const auto exiting = log.find("DEBUG (" + id + ") Job controller asked to exit. Exiting\n");
  ASSERT_NE(asked, std::string::npos) << log;
  ASSERT_NE(done, std::string::npos) << log;
  EXPECT_LT(asked, done) << log;
  EXPECT_LT(done, exiting) << log;
  // 27 is the length of that last line with its newline, so nothing may be logged after it.
  EXPECT_EQ(log.substr(log.size() - 27), "INFO Job controller exited\n") << log;
}

}  // namespace
}  // namespace pm::jobstest
