// The configuration push: every managed server's XML configuration
// generated from the model, one zip archive per server in the output
// directory, and the archives of the diffusion destinations deployed with
// the deployment command (q37-cmd). All progress goes to the logger "push".
//
// Run is the only entry point. One database transaction covers the four
// steps (generation, file watchers, archives, deployment); the push writes
// nothing to the database. Callers in one process hold PushLock() around
// Run; Run itself takes a PostgreSQL advisory lock in its transaction, so a
// push of the `push` command and one of the web console never overlap
// either.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "conf/config.h"
#include "db/table_map.h"
#include "logging/logging.h"
#include "push/archive.h"
#include "push/runner.h"
#include "utils/result.h"
#include "utils/time.h"

namespace pm::push {

// The process-wide push lock: at most one push at a time in a process.
std::mutex& PushLock();

// What the push takes from the outside world; tests give their own.
struct Environment {
  const utils::Clock* clock = nullptr;  // nullptr: the system clock
  ProcessRunner* runner = nullptr;      // nullptr: a SpawnRunner
};

// One push, owned by its call of Run.
struct Context {
  const conf::GlobalConfig& Conf;
  logging::Logger& Log;
  db::Executor& Tx;
  std::string Timestamp;  // local time of the start, 14 digits
  std::vector<ConfPackage> Packages;
  const utils::Clock& Clock;
  ProcessRunner& Runner;
};

// The whole push with `config`'s database, Q37 and SQL-trace settings, on
// the process-wide table map. "Starting" is its first line and "End" its
// last, whatever the outcome. Returns the first failing step's error; a
// push whose deployments all ran but some failed returns
// "%d of %d deployments failed".
utils::Status Run(const conf::GlobalConfig& config, const Environment& env = {});

// The steps, in the order Run calls them.
utils::Status MakeXML(Context& ctx);
utils::Status addFilewatcherConf(Context& ctx);
utils::Status writePackages(Context& ctx);
utils::Status SendConf(Context& ctx);

// The archive path of the server `host_id` in this push: the output
// directory joined with "<host id>-<Timestamp>.zip", cleaned.
std::string ArchivePath(const Context& ctx, std::string_view host_id);

}  // namespace pm::push
