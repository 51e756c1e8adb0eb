// The configuration deployments started from the web: each one a push run
// on a thread of its own, its log captured in a buffer that the browser
// drains by polling with the job's id.
//
// Locks: the table's lock guards the jobs, their `done` flags and final
// errors; each buffer has its own lock, taken after the table's. A job
// thread never waits for the push lock while it holds the table's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "conf/config.h"
#include "logging/logging.h"
#include "utils/result.h"
#include "utils/time.h"

namespace pm::handlers {

// A job's unread output; the sink of the logger "push" while the job runs.
class LockBuffer final : public logging::Sink {
 public:
  utils::Status Write(std::string_view text) override;  // appends; never fails
  std::string Get();                                    // the unread output, emptied
  std::size_t Len() const;

 private:
  mutable std::mutex mu_;
  std::string b_;
};

// What a poll answers.
struct PollAnswer {
  std::string state;                   // "running" or "done"
  std::optional<std::string> message;  // absent for an unknown id
  bool final = false;                  // the last answer of a job: carries "error"
  std::optional<std::string> error;    // the push's error text (null when none)
};

class DeployJobs {
 public:
  using PushFn = std::function<utils::Status(const conf::GlobalConfig&)>;
  // A job ended and not polled for this long is dropped.
  static constexpr utils::Duration kUnpolledLifetime = std::chrono::hours(1);

  // `run` runs one push (push::Run by default); `clock` tells when jobs
  // end and must outlive every job.
  explicit DeployJobs(const utils::Clock& clock, PushFn run = {});

  // Enters a new job, not running yet; its id is 20 lower-case hexadecimal
  // digits from the secure random source.
  std::string New();
  // Forgets a job that never ran.
  void Remove(const std::string& id);
  // Runs the job on a thread of its own, with its own copy of the
  // configuration: waits for the push lock, makes the job's buffer the only
  // destination of the logger "push" (trimmed messages, one a line, every
  // level), pushes, releases the lock. A failure is logged at ERROR on
  // "server" and kept as the job's final error; an exception counts as a
  // failure with its text. The job ends (done) however the push ends; the
  // logger "push" keeps writing into its buffer until the next job.
  void Start(const std::string& id, conf::GlobalConfig config);
  // The output since the previous poll; once the job has ended and all its
  // output was fetched, the final answer, given once. Unknown ids (never
  // started, already answered, or dropped after an hour unpolled) answer
  // {"state": "done"}.
  PollAnswer Poll(const std::string& id);

  std::size_t size() const;

 private:
  struct Runner {
    std::optional<std::string> err;
    std::shared_ptr<LockBuffer> buf = std::make_shared<LockBuffer>();
    bool done = false;
    utils::Time ended;
  };
  // Shared with the job threads, which may outlive the table.
  struct Table {
    std::mutex mu;
    std::map<std::string, std::shared_ptr<Runner>> content;
  };
  void DropExpired();  // with the table's lock held

  const utils::Clock& clock_;
  PushFn push_;
  std::shared_ptr<Table> table_ = std::make_shared<Table>();
};

// The process-wide table of deployments, made empty on first use and never
// discarded.
DeployJobs& Deployments();

// The audit entry's object id of a job: the id read as a decimal number
// when it holds decimal digits only (the largest int64 when too large),
// else 0.
std::int64_t JobObjectId(std::string_view id);

}  // namespace pm::handlers
