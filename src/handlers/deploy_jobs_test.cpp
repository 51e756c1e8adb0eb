/*
 * Exercises the job table with pushes replaced by lambdas and time by a clock moved by hand, so no
 * real deployment runs and an hour passes at once. The jobs still run on real threads, which is
 * why the tests poll or wait for them. Covered are the joined log and single final answer, an
 * exception in the push, the expiry of ended jobs and the reading of ids as numbers.
 */
#include "handlers/deploy_jobs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <limits>
#include <thread>

namespace pm::handlers {
namespace {

// A manual clock that job threads may read while the test moves it.
class SharedClock final : public utils::Clock {
 public:
  utils::Time Now() const override {
    std::lock_guard lock(mu_);
    return now_;
  }
  void Advance(utils::Duration d) {
    std::lock_guard lock(mu_);
    now_ = now_.Add(d);
  }

 private:
  mutable std::mutex mu_;
  utils::Time now_ = utils::Time::UnixUTC(1'700'000'000);
};

// Polls until the final answer, joining the messages.
std::string Drain(DeployJobs& jobs, const std::string& id, PollAnswer* final) {
  std::string log;
  // Bounds the wait to 2000 polls with 5 ms between them, roughly ten seconds, so a job that never
  // ends fails the test instead of hanging it.
  for (int i = 0; i < 2000; ++i) {
    PollAnswer a = jobs.Poll(id);
    if (a.final) {
      *final = a;
      return log;
    }
    EXPECT_EQ(a.state, "running");
    log += a.message.value_or("");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ADD_FAILURE() << "the job did not end";
  return log;
}

TEST(DeployJobsTest, PollsJoinToTheLogThenTheOutcomeOnce) {
  SharedClock clock;
  const struct {
    utils::Status outcome;
    std::optional<std::string> error;
    std::string message;
  } cases[] = {
      {utils::Ok(), std::nullopt, "\n\n[TERMINÉ ]"},
      {utils::Error("100% of 1 deployments failed"), "100% of 1 deployments failed",
       "\n\n100% of 1 deployments failed\n[ERREUR]"},
  };
  for (const auto& c : cases) {
    DeployJobs jobs(clock, [&](const conf::GlobalConfig&) {
      auto& log = logging::GetLogger("push");
      log.Info("  Starting  ");
      log.Debug("a 100% debug line");
      log.Info("End");
      return c.outcome;
    });
    const std::string id = jobs.New();
    ASSERT_EQ(id.size(), 20u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    jobs.Start(id, {});
    PollAnswer final;
    // The blanks around "Starting" are trimmed, each message gets its own line, and the debug
    // message shows that the level lets everything through.
    EXPECT_EQ(Drain(jobs, id, &final), "Starting\na 100% debug line\nEnd\n");
    EXPECT_EQ(final.state, "done");
    EXPECT_EQ(final.error, c.error);
    EXPECT_EQ(final.message, c.message);
    // The final answer erased the job, so the same id now answers like one that never existed:
    // done, but neither final nor with a message.
    const PollAnswer again = jobs.Poll(id);
    EXPECT_EQ(again.state, "done");
    EXPECT_FALSE(again.final);
    EXPECT_FALSE(again.message.has_value());
    EXPECT_EQ(jobs.size(), 0u);
  }
}

TEST(DeployJobsTest, AnExceptionEndsTheJobWithItsText) {
  SharedClock clock;
  DeployJobs jobs(
      clock, [](const conf::GlobalConfig&) -> utils::Status { throw std::runtime_error("boom"); });
  const std::string id = jobs.New();
  jobs.Start(id, {});
  PollAnswer final;
  Drain(jobs, id, &final);
  EXPECT_EQ(final.error, "The deployment stopped unexpectedly: boom");
}

TEST(DeployJobsTest, AnEndedJobLeftUnpolledForAnHourIsDropped) {
  SharedClock clock;
  std::promise<void> pushed;
  DeployJobs jobs(clock, [&](const conf::GlobalConfig&) {
    pushed.set_value();
    return utils::Ok();
  });
  const std::string waiting = jobs.New();  // never started: not ended, kept
  const std::string ended = jobs.New();
  jobs.Start(ended, {});
  // The promise is set inside the push, before the thread records its end. The pause lets it read
  // the clock first; an end time taken after the advance would put off the expiry.
  pushed.get_future().wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the job marks itself done
  clock.Advance(std::chrono::minutes(59));
  // Polling an unknown id still sweeps the table, and at 59 minutes both jobs survive the sweep.
  EXPECT_EQ(jobs.Poll("unknown").state, "done");
  EXPECT_EQ(jobs.size(), 2u);
  // Now 61 minutes after the end, past the one-hour limit, so the next poll drops the job before
  // looking it up.
  clock.Advance(std::chrono::minutes(2));
  const PollAnswer a = jobs.Poll(ended);
  EXPECT_EQ(a.state, "done");
  EXPECT_FALSE(a.final);  // dropped: the client sees an unknown id
  EXPECT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs.Poll(waiting).state, "running");
}

TEST(DeployJobsTest, ObjectIdOfAJobId) {
  const struct {
    const char* id;
    std::int64_t want;
  } cases[] = {
      {"0123456789abcdef0123", 0},
      {"00000000000000000042", 42},
      {"99999999999999999999", std::numeric_limits<std::int64_t>::max()},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"9223372036854775806", std::numeric_limits<std::int64_t>::max() - 1},
      {"", 0},
  };
  // The largest int64 must come out by plain reading and the value below it unchanged, which shows
  // that the cap does not set in too early. The hexadecimal id gives 0 despite its leading digits.
  for (const auto& c : cases) EXPECT_EQ(JobObjectId(c.id), c.want) << c.id;
}

}  // namespace
}  // namespace pm::handlers
