/*
 * Runs each job on a thread that waits for its ticker, opens a transaction, calls the job's
 * function and commits or rolls back. Scheduling and shutdown meet on one mutex, which guards the
 * job list, the thread list and the stopped flag. Shutdown first closes the door to new jobs, then
 * raises the signal the threads wait on, then joins them. Errors and exceptions of a job end in
 * the log, and the thread goes on to the next tick.
 */
#include "jobs/controller.h"

#include <execinfo.h>

#include <cstdlib>
#include <exception>
#include <string_view>

#include "db/database.h"
#include "utils/random.h"

namespace pm::jobs {
namespace {

// The calling thread's stack, one frame a line.
std::string StackTrace() {
  // Stacks deeper than 64 frames are cut there.
  void* frames[64];
  const int n = backtrace(frames, 64);
  std::string out = "stack trace:\n";
  char** names = backtrace_symbols(frames, n);
  for (int i = 0; i < n; ++i) {
    out += names != nullptr ? names[i] : "?";
    out += '\n';
  }
  // backtrace_symbols returns one allocated block for the array and its strings, so a single free
  // releases it all; free accepts the null of a failed call.
  std::free(names);
  return out;
}

// The error of a run that threw: what it threw, followed directly by the
// stack when PM_DEBUG is exactly "true" at that moment.
utils::Error Thrown(std::string what) {
  const char* debug = std::getenv("PM_DEBUG");
  if (debug != nullptr && std::string_view(debug) == "true") what += StackTrace();
  return utils::Error(std::move(what));
}

utils::Result<std::unique_ptr<db::Transaction>> BeginOnProcessMap() {
  db::TableMap* map = db::ProcessMap();
  if (map == nullptr) return utils::Error("sql: database is closed");
  return map->Begin();
}

std::unique_ptr<Controller> process_controller;

}  // namespace

Controller::Controller(utils::WaitGroup& wg, ControllerOptions options)
    : wg_(wg),
      clock_(*options.clock),
      tickers_(options.tickers ? std::move(options.tickers) : TickerFactory(SteadyTicker)),
      begin_(options.begin ? std::move(options.begin) : BeginFunc(BeginOnProcessMap)),
      log_(logging::GetLogger("jobs")) {}

Controller::~Controller() { Halt(); }

std::string Controller::EveryN(Duration period, int reps, JobFunc f) {
  auto job = std::make_unique<Job>();
  job->id = utils::RandomHex(5);
  job->reps = reps;
  if (period > Duration::zero()) job->ticker = tickers_(period);
  job->f = std::move(f);
  std::string id = job->id;
  std::lock_guard lock(mu_);
  // The job is dropped here after a stop, though the caller still gets an id.
  if (stopped_) return id;
  // The thread keeps a reference to the job itself, which stays valid when jobs_ grows: the vector
  // moves its unique_ptrs, not the jobs.
  Job& j = *job;
  jobs_.push_back(std::move(job));
  threads_.emplace_back([this, &j] { Loop(j); });
  return id;
}

std::string Controller::At(utils::Time when, JobFunc f) {
  return EveryN(when.Sub(clock_.Now()), 1, std::move(f));
}

std::size_t Controller::size() const {
  std::lock_guard lock(mu_);
  return jobs_.size();
}

void Controller::Loop(Job& job) {
  try {
    for (int i = 0; job.reps == -1 || i < job.reps;) {
      bool tick = false;
      if (job.ticker) {
        tick = job.ticker->Next(cancel_);
      } else {
        // Without a ticker the thread just sleeps until shutdown, so Wait returns with tick still
        // false.
        cancel_.Wait();
      }
      if (!tick) {
        log_.Debugf("({}) Job controller asked to exit. Exiting", job.id);
        break;
      }
      log_.Debugf("({}) Preparing context to run", job.id);
      auto tx = begin_();
      if (!tx.ok()) {
        log_.Errorf(
            "({}) Job execution skipped because of errors: Cannot open a transation database ({})",
            job.id, tx.error().message());
        // This passes over the increment below: a job with one run whose transaction fails at the
        // first tick tries again at the second.
        continue;
      }
      JobContext ctx{log_, job.id, **tx, clock_};
      const utils::Status s = Execute(job, ctx);
      log_.Debugf("({}) Job done", job.id);
      if (!s.ok()) {
        log_.Errorf("({}) A job exited with error: {}", job.id, s.error().message());
        (void)(*tx)->Rollback();
      } else if (auto c = (*tx)->Commit(); !c.ok()) {
        log_.Errorf("({}) An error occured while comitting the transaction: {}", job.id,
                    c.error().message());
      }
      // Runs that failed, threw or could not commit count as well.
      ++i;
    }
  } catch (const std::exception& e) {
    log_.Errorf("({}) Job thread ended: {}", job.id, e.what());
  } catch (...) {
    log_.Errorf("({}) Job thread ended", job.id);
  }
  // The job stays in jobs_ after its thread ends, so its ticker is released here; a simulated
  // ticker would otherwise keep WaitIdle waiting for a thread that is gone.
  job.ticker.reset();
}

utils::Status Controller::Execute(Job& job, JobContext& ctx) {
  log_.Debugf("({}) Starting job", job.id);
  try {
    return job.f(ctx);
  } catch (const std::exception& e) {
    return Thrown(e.what());
  } catch (...) {
    return Thrown("unknown exception");
  }
}

void Controller::Halt() {
  std::call_once(halt_once_, [this] {
    std::vector<std::thread> threads;
    {
      // Under the lock, a concurrent EveryN either has its thread in the list already and is
      // joined below, or sees stopped_ and starts none. The joins come after the lock is released,
      // so a running job that calls EveryN or size can still finish. No job may call this itself,
      // as a thread cannot join itself.
      std::lock_guard lock(mu_);
      stopped_ = true;
      threads.swap(threads_);
    }
    cancel_.Raise();
    log_.Info("Job controller asked to exit. Waiting for active jobs to finish");
    for (auto& t : threads) t.join();
    log_.Info("Job controller exited");
  });
}

void Controller::Stop() {
  Halt();
  // Counting out has a flag separate from Halt's, since the destructor halts without it.
  std::call_once(done_once_, [this] { wg_.Done(); });
}

Controller& StartController(utils::WaitGroup& wg, ControllerOptions options) {
  // The new controller is built before the pointer changes hands; an earlier one is then
  // destroyed, which waits for its jobs.
  process_controller = std::make_unique<Controller>(wg, std::move(options));
  logging::GetLogger("jobs").Info("Job controller started");
  return *process_controller;
}

Controller* CurrentController() { return process_controller.get(); }

}  // namespace pm::jobs
