#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "commands.h"
#include "model/backup.h"
#include "model/tables.h"
#include "utils/file.h"
#include "utils/wait_group.h"

namespace pm::cmd {
namespace {

constexpr std::string_view kYaml = "yaml";
constexpr std::size_t kAnalyzeAfter = 100;  // templates stored by one import

// The descriptor a path names when it is one of the process's own
// (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N), else -1.
int OwnDescriptor(std::string_view path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!path.starts_with(prefix) || path.size() == prefix.size() ||
        path.size() > prefix.size() + 9)
      continue;
    int n = 0;
    for (const char c : path.substr(prefix.size())) {
      if (c < '0' || c > '9') return -1;
      n = n * 10 + (c - '0');
    }
    return n;
  }
  return -1;
}

// Writes the export to `path` through `write`. One of the process's own
// descriptors is written where it stands (a redirection's file keeps what
// it held before, as the shell opened it). A regular file (after its
// links), or a new one, is replaced by a temporary file made beside it and
// renamed over it once whole, so that a failed write leaves the old file;
// a new file gets the mode 0755 less the umask, an existing one keeps its
// mode and owner. Anything else (a pipe, a terminal, a device) is written
// to directly, as is a regular file in a folder that takes no new file.
utils::Status WriteExport(const std::string& path,
                          const std::function<utils::Status(std::ostream&)>& write) {
  auto through = [&](int fd, const std::string& name) -> utils::Status {
    utils::FdStreamBuf buf(fd, name);
    std::ostream out(&buf);
    auto written = write(out);
    auto flushed = buf.Finish();
    return written.ok() ? flushed : written;
  };
  auto direct = [&](int flags) -> utils::Status {
    utils::Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, 0755));
    if (fd.get() < 0) return utils::FileError("open", path, errno);
    PM_TRY(through(fd.get(), path));
    return utils::SyncAndClose(fd, path);
  };
  if (const int own = OwnDescriptor(path); own >= 0) {
    utils::Fd fd(::fcntl(own, F_DUPFD_CLOEXEC, 3));
    if (fd.get() < 0) return utils::FileError("open", path, errno);
    PM_TRY(through(fd.get(), path));
    return utils::SyncAndClose(fd, path);
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return direct(0);
  std::string target = path;
  if (std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                       &std::free);
      real) {
    target = real.get();
  }
  const bool exists = ::stat(target.c_str(), &st) == 0;
  auto replaced = utils::ReplaceFile(target, exists ? &st : nullptr, 0755, through);
  if (!replaced.ok() && replaced.error().Is<utils::NoTemporaryFile>() && exists)
    return direct(O_TRUNC);
  return replaced;
}

// The database connection of one backup command, closed on every way out.
class Database {
 public:
  static utils::Result<std::unique_ptr<Database>> Open(conf::GlobalConfig& config) {
    if (auto s = config.LogConf.InitLogger(); !s.ok()) {
      return utils::Error("Cannot initialize the logger: " + s.error().message());
    }
    auto db = std::make_unique<Database>();
    db->wg_.Add(1);
    auto conn = model::Open(config.DbConf, config.LogConf.LogSqlStatements, db->wg_);
    if (!conn.ok())
      return utils::Error("Cannot initialize the database: " + conn.error().message());
    db->conn_.emplace(std::move(*conn));
    return db;
  }
  ~Database() {
    if (conn_) (void)conn_->Close();
  }

  db::TableMap& map() { return conn_->map(); }

 private:
  utils::WaitGroup wg_;
  std::optional<db::Connection> conn_;
};

// Runs `work` in a transaction of its own: committed when it succeeds, rolled
// back otherwise (and when `work` asks for no commit by returning false).
template <class Work>
utils::Status InTransaction(Database& db, Work work) {
  bool begun = false;
  utils::Status s = db::InTransaction(db.map(), [&](db::Transaction& tx) -> utils::Status {
    begun = true;
    PM_TRY_ASSIGN(const bool commit, work(tx));
    if (!commit) return tx.Rollback();
    return {};
  });
  if (!s.ok() && !begun)
    return utils::Error("Cannot initialize transaction: " + s.error().message());
  return s;
}

model::ConflictPolicy PolicyOf(std::string_view conflict) {
  if (conflict == "overwrite") return model::ConflictPolicy::kOverwrite;
  if (conflict == "ignore") return model::ConflictPolicy::kIgnore;
  return model::ConflictPolicy::kError;
}

}  // namespace

utils::Status BuImportCommand::Execute(const Args&) {
  struct stat st;
  if (::stat(Input.c_str(), &st) != 0) return utils::FileError("stat", Input, errno);
  if (Format != kYaml) return utils::Error("Not supported format: " + Format);
  PM_TRY_ASSIGN(model::TemplateFile file, [&]() -> utils::Result<model::TemplateFile> {
    PM_TRY_ASSIGN(const std::string text, utils::ReadFile(Input, utils::kInputFileLimit));
    return model::DecodeTemplates(text);
  }());
  if (!file.list) file.templates.front().Name = model::TemplateNameOf(Input);

  PM_TRY_ASSIGN(auto db, Database::Open(*config));
  std::vector<std::int64_t> stored;
  PM_TRY(InTransaction(*db, [&](db::Transaction& tx) -> utils::Result<bool> {
    PM_TRY_ASSIGN(stored, model::StoreTemplates(tx, file.templates, PolicyOf(Conflict)));
    // Fresh statistics, so that reading or replacing the templates right
    // after a large import finds their rules and tasks by index. A role
    // that does not own the tables only gets a warning.
    if (stored.size() >= kAnalyzeAfter)
      PM_TRY(tx.Exec("ANALYZE templates, template_rules, template_tasks"));
    return !stored.empty();
  }));
  if (!UpdateRules || stored.empty()) return {};
  return InTransaction(*db, [&](db::Transaction& tx) -> utils::Result<bool> {
    PM_TRY(model::RegenerateFlows(tx, stored));
    return true;
  });
}

utils::Status BuExportCommand::Execute(const Args&) {
  if (Format != kYaml) return utils::Error("Not supported format: " + Format);
  std::vector<model::Template> templates;
  {
    PM_TRY_ASSIGN(auto db, Database::Open(*config));
    PM_TRY(InTransaction(*db, [&](db::Transaction& tx) -> utils::Result<bool> {
      PM_TRY_ASSIGN(templates, model::ReadTemplates(tx));
      return false;  // a read: nothing to commit
    }));
  }
  return WriteExport(Destination.empty() ? "./templates.yml" : Destination,
                     [&](std::ostream& out) -> utils::Status {
                       model::EncodeTemplates(templates, out);
                       return {};
                     });
}

}  // namespace pm::cmd
