/*
 * Carries one configuration push from the command check to the commit. Run looks the deployment
 * command up before it opens the database, begins the transaction and takes the advisory lock, so
 * a missing command costs no database work. The steps then share one Context: writePackages turns
 * the entries of its Packages into files whose names carry the same Timestamp. A failing step ends
 * the push with a rollback, which does not touch archives already on disk.
 */
#include "push/push.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>

#include "model/tables.h"
#include "utils/file.h"
#include "utils/path.h"

namespace pm::push {
namespace {

// The key of the advisory lock that keeps pushes of all processes on one
// database apart ("plovo-manager push" in the key's bytes).
constexpr std::int64_t kAdvisoryLockKey = 0x706d2d7075736821;  // "pm-push!"

// Logs "End" when the push returns, whatever the outcome.
class EndLine {
 public:
  explicit EndLine(logging::Logger& log) : log_(log) {}
  ~EndLine() { log_.Info("End"); }
  EndLine(const EndLine&) = delete;
  EndLine& operator=(const EndLine&) = delete;

 private:
  logging::Logger& log_;
};

// Waits for a push of another process on the same database, if any; the
// lock ends with the transaction.
utils::Status TakeAdvisoryLock(db::Executor& tx, logging::Logger& log) {
  // The first query does not block, so the log can tell of the wait before the second one blocks.
  // No unlock call is needed: PostgreSQL frees the lock at commit or rollback.
  bool taken = false;
  PM_TRY(tx.SelectOne(taken, "SELECT pg_try_advisory_xact_lock($1)", kAdvisoryLockKey));
  if (taken) return {};
  log.Info("Another push is running on this database; waiting for it to end");
  PM_TRY(tx.Exec("SELECT pg_advisory_xact_lock($1)", kAdvisoryLockKey));
  return {};
}

}  // namespace

std::mutex& PushLock() {
  static std::mutex mu;
  return mu;
}

std::string ArchivePath(const Context& ctx, std::string_view host_id) {
  return utils::JoinPath(ctx.Conf.Q37Conf.OutDir, fmt::format("{}-{}.zip", host_id, ctx.Timestamp));
}

utils::Status writePackages(Context& ctx) {
  const std::string dir = utils::CleanPath(ctx.Conf.Q37Conf.OutDir);
  for (const auto& package : ctx.Packages) {
    const std::string path = ArchivePath(ctx, package.HostID);
    // A slash in the host ID could move the archive: with /out, "../a" cleans to a file directly
    // under / and "b/c" to one in /out/b. Both folders differ from the cleaned output directory,
    // so the push stops before opening the file.
    if (utils::DirOf(path) != dir) {
      return utils::Error(fmt::format("The archive of {} would leave the output directory: {}",
                                      package.HostID, path));
    }
    ctx.Log.Infof("Writing configuration package for {} in {}", package.HostID, path);
    PM_TRY_ASSIGN(const std::string bytes, package.Write());
    utils::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) return utils::FileError("open", path, errno);
    PM_TRY(utils::WriteAll(fd.get(), bytes, path));
    // close can report a late write error, so its result counts. release() first takes the
    // descriptor from fd, whose destructor would otherwise close it a second time.
    if (::close(fd.release()) != 0) return utils::FileError("close", path, errno);
  }
  return {};
}

utils::Status Run(const conf::GlobalConfig& config, const Environment& env) {
  logging::Logger& log = logging::GetLogger("push");
  log.Info("Starting");
  // Declared before the transaction and therefore destroyed after it, on each return below.
  EndLine end(log);

  auto found = LookPath(config.Q37Conf.Q37Cmd);
  if (!found.ok()) {
    log.Error(found.error().message());
    return found.error();
  }

  log.Info("Initializing database");
  auto map = model::InitDb(config.DbConf, config.LogConf.LogSqlStatements);
  if (!map.ok()) {
    log.Error(map.error().message());
    return map.error();
  }
  auto tx = (*map)->Begin();
  if (!tx.ok()) {
    log.Errorf("Cannot start transaction: {}", tx.error().message());
    return tx.error();
  }
  db::Transaction& t = **tx;
  auto rollback = [&] {
    auto rb = t.Rollback();
    if (!rb.ok()) log.Errorf("cannot rollback transaction: {}", rb.error().message());
  };
  if (auto locked = TakeAdvisoryLock(t, log); !locked.ok()) {
    log.Errorf("Cannot take the push lock of the database: {}", locked.error().message());
    rollback();
    return locked.error();
  }

  SpawnRunner spawn;
  const utils::Clock& clock = env.clock ? *env.clock : utils::SystemClock::Instance();
  // The stamp is taken once, after the wait for the lock, and names all archives of this push. The
  // clock and the runner are held by reference, so spawn must outlive ctx.
  Context ctx{config,
              log,
              t,
              clock.Now().Local().Stamp14(),
              {},
              clock,
              env.runner ? *env.runner : static_cast<ProcessRunner&>(spawn)};
  // The first error skips the remaining steps and is the one returned; a rollback that fails as
  // well is only logged.
  for (auto step : {MakeXML, addFilewatcherConf, writePackages, SendConf}) {
    if (auto s = step(ctx); !s.ok()) {
      rollback();
      return s;
    }
  }
  if (auto c = t.Commit(); !c.ok()) {
    log.Errorf("cannot commit transaction: {}", c.error().message());
    return c;
  }
  return {};
}

}  // namespace pm::push
