// The job controller: periodic background jobs, each on a thread of its
// own, each run in one database transaction.
//
// A run opens a transaction, calls the job's function, and commits when it
// returns success or rolls back when it fails or throws. A run whose
// transaction cannot be opened is skipped and not counted. Runs of one job
// never overlap; runs of different jobs and web requests do, each in its
// own transaction. Everything is logged on the logger "jobs", each message
// beginning with the job's id in parentheses.
//
//   utils::WaitGroup wg;
//   wg.Add();
//   jobs::Controller& c = jobs::StartController(wg);
//   c.Every(std::chrono::hours(1), background::CleanSession);
//   ...
//   c.Stop();  // no new run starts; returns when the runs in progress ended
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/table_map.h"
#include "jobs/ticker.h"
#include "logging/logging.h"
#include "utils/result.h"
#include "utils/time.h"
#include "utils/wait_group.h"

namespace pm::jobs {

// What one run of a job gets.
struct JobContext {
  logging::Logger& Log;       // the logger "jobs"
  const std::string& Id;      // the job's id
  db::Transaction& Db;        // the run's transaction: every statement goes through it
  const utils::Clock& Clock;  // the controller's clock
};

using JobFunc = std::function<utils::Status(JobContext&)>;

using BeginFunc = std::function<utils::Result<std::unique_ptr<db::Transaction>>()>;

struct ControllerOptions {
  // Where runs read the time; must outlive the controller.
  const utils::Clock* clock = &utils::SystemClock::Instance();
  // Empty: tickers on the steady clock.
  TickerFactory tickers;
  // Opens a run's transaction. Empty: Begin on the process-wide table map.
  BeginFunc begin;
};

class Controller {
 public:
  // `wg` has already counted this controller in; Stop counts it out.
  explicit Controller(utils::WaitGroup& wg, ControllerOptions options = {});
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;
  // Ends the jobs as Stop does, without counting out of the wait group.
  ~Controller();

  // Starts a job's thread: `reps` runs (-1: no end), the first one period
  // after this call, then one per period. A period of zero or less never
  // runs. Returns the job's id, 10 lower-case hexadecimal digits. After
  // Stop, nothing starts.
  std::string EveryN(Duration period, int reps, JobFunc f);
  std::string Every(Duration period, JobFunc f) { return EveryN(period, -1, std::move(f)); }
  std::string After(Duration delay, JobFunc f) { return EveryN(delay, 1, std::move(f)); }
  // One run at `when` (never, when it has passed).
  std::string At(utils::Time when, JobFunc f);
  std::string Now(JobFunc f) { return EveryN(Duration(1), 1, std::move(f)); }

  // Raises the cancellation, waits for every job thread to end (a run in
  // progress ends first, committed or rolled back), then counts the
  // controller out of the wait group. Later calls do nothing.
  void Stop();

  // How many jobs were started.
  std::size_t size() const;

 private:
  struct Job {
    std::string id;
    int reps;
    std::unique_ptr<Ticker> ticker;  // none: the job never runs
    JobFunc f;
  };
  void Loop(Job& job);
  void Halt();
  utils::Status Execute(Job& job, JobContext& ctx);

  utils::WaitGroup& wg_;
  const utils::Clock& clock_;
  TickerFactory tickers_;
  BeginFunc begin_;
  logging::Logger& log_;
  Signal cancel_;
  mutable std::mutex mu_;
  bool stopped_ = false;
  std::vector<std::unique_ptr<Job>> jobs_;
  std::vector<std::thread> threads_;
  std::once_flag halt_once_;
  std::once_flag done_once_;
};

// Makes the process's controller, logs "Job controller started" and
// returns it; it lives until the process ends.
Controller& StartController(utils::WaitGroup& wg, ControllerOptions options = {});
// The controller StartController made, or nullptr.
Controller* CurrentController();

}  // namespace pm::jobs
