/*
 * Runs each deployment on a detached thread and hands its log to pollers piece by piece. New
 * enters a job, Start gives it a thread, and Poll drains its buffer until the job is done and
 * nothing is left to read, then erases it. Thread and table hold the job through shared pointers,
 * so erasing an entry leaves a thread that still uses it unharmed. A job's error, end time and
 * done flag are written and read under the table's lock.
 */
#include "handlers/deploy_jobs.h"

#include <exception>
#include <limits>
#include <thread>

#include "push/push.h"
#include "utils/random.h"

namespace pm::handlers {

utils::Status LockBuffer::Write(std::string_view text) {
  std::lock_guard lock(mu_);
  b_.append(text);
  return {};
}

std::string LockBuffer::Get() {
  std::lock_guard lock(mu_);
  return std::exchange(b_, {});
}

std::size_t LockBuffer::Len() const {
  std::lock_guard lock(mu_);
  return b_.size();
}

DeployJobs::DeployJobs(const utils::Clock& clock, PushFn run)
    : clock_(clock),
      push_(run ? std::move(run) : [](const conf::GlobalConfig& c) { return push::Run(c); }) {}

std::string DeployJobs::New() {
  std::lock_guard lock(table_->mu);
  DropExpired();
  for (;;) {
    // Ten random bytes give the 20 digits. emplace refuses an id already in the table, and the
    // loop then draws another.
    std::string id = utils::RandomHex(10);
    if (table_->content.emplace(id, std::make_shared<Runner>()).second) return id;
  }
}

void DeployJobs::Remove(const std::string& id) {
  std::lock_guard lock(table_->mu);
  table_->content.erase(id);
}

std::size_t DeployJobs::size() const {
  std::lock_guard lock(table_->mu);
  return table_->content.size();
}

void DeployJobs::DropExpired() {
  const utils::Time now = clock_.Now();
  for (auto it = table_->content.begin(); it != table_->content.end();) {
    const Runner& r = *it->second;
    // A job that is not done stays whatever its age. One that ended at 10:00 goes at the first New
    // or Poll from 11:00 on.
    if (r.done && now.Sub(r.ended) >= kUnpolledLifetime) {
      it = table_->content.erase(it);
    } else {
      ++it;
    }
  }
}

void DeployJobs::Start(const std::string& id, conf::GlobalConfig config) {
  std::shared_ptr<Runner> runner;
  {
    std::lock_guard lock(table_->mu);
    auto it = table_->content.find(id);
    if (it == table_->content.end()) return;
    runner = it->second;
  }
  std::thread([table = table_, run = push_, &clock = clock_, runner, config = std::move(config)] {
    std::optional<std::string> failure;
    try {
      // Held before the logger is redirected: "push" is one logger for all jobs, and a second job
      // would otherwise take over the output of the first.
      std::lock_guard push_lock(push::PushLock());
      auto backend = std::make_shared<logging::FileBackend>(runner->buf);
      backend->SetFormatter([](const logging::Record& r) {
        return std::string(logging::TrimMessage(r.message)) + "\n";
      });
      backend->SetLevel(logging::Level::kDebug);
      logging::GetLogger("push").SetBackend({backend});
      if (auto s = run(config); !s.ok()) failure = s.error().message();
    } catch (const std::exception& e) {
      failure = std::string("The deployment stopped unexpectedly: ") + e.what();
    } catch (...) {
      failure = "The deployment stopped unexpectedly";
    }
    if (failure) logging::GetLogger("server").Error(*failure);
    std::lock_guard lock(table->mu);
    runner->err = std::move(failure);
    runner->ended = clock.Now();
    runner->done = true;
  }).detach();
}

PollAnswer DeployJobs::Poll(const std::string& id) {
  std::lock_guard lock(table_->mu);
  DropExpired();
  auto it = table_->content.find(id);
  if (it == table_->content.end()) return {"done", std::nullopt, false, std::nullopt};
  Runner& r = *it->second;
  // Text left at the end still goes out as "running": with "End" unread, this poll returns it and
  // the next one gives the final answer.
  if (r.done && r.buf->Len() == 0) {
    PollAnswer final{"done", "", true, r.err};
    final.message = r.err ? "\n\n" + *r.err + "\n[ERREUR]" : "\n\n[TERMINÉ ]";
    table_->content.erase(it);
    return final;
  }
  return {"running", r.buf->Get(), false, std::nullopt};
}

DeployJobs& Deployments() {
  static auto* jobs = new DeployJobs(utils::SystemClock::Instance());
  return *jobs;
}

std::int64_t JobObjectId(std::string_view id) {
  if (id.empty()) return 0;
  std::int64_t n = 0;
  bool overflow = false;
  for (char c : id) {
    if (c < '0' || c > '9') return 0;
    const int d = c - '0';
    // Tests before multiplying, so n never overflows: at n = 922337203685477580 the digit 7 still
    // fits and 8 does not. The loop runs on after an overflow because a later non-digit must still
    // give 0.
    if (overflow || n > (std::numeric_limits<std::int64_t>::max() - d) / 10) {
      overflow = true;
    } else {
      n = n * 10 + d;
    }
  }
  return overflow ? std::numeric_limits<std::int64_t>::max() : n;
}

}  // namespace pm::handlers
