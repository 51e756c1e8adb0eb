#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "model/backup.h"
#include "model/tables.h"
#include "utils/wait_group.h"

namespace pm::cmd {
namespace {

constexpr std::string_view kYaml = "yaml";

utils::Error FileError(std::string_view op, const std::string& path, int err) {
  return utils::Error(std::string(op) + " " + path + ": " + std::strerror(err));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int Close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

utils::Result<std::string> ReadAll(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return FileError("open", path, errno);
  std::string content;
  for (;;) {
    const std::size_t used = content.size();
    content.resize(used + 65536);
    const ssize_t n = ::read(fd.get(), content.data() + used, content.size() - used);
    content.resize(used + static_cast<std::size_t>(n > 0 ? n : 0));
    if (n == 0) return content;
    if (n < 0 && errno != EINTR) return FileError("read", path, errno);
  }
}

// Creates the file (mode 0755, less the umask) or empties it, then writes.
utils::Status WriteAll(const std::string& path, std::string_view content) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755));
  if (fd.get() < 0) return FileError("open", path, errno);
  while (!content.empty()) {
    const ssize_t n = ::write(fd.get(), content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FileError("write", path, errno);
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd.get()) != 0) return FileError("sync", path, errno);
  if (fd.Close() != 0) return FileError("close", path, errno);
  return {};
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
    if (!conn.ok()) return utils::Error("Cannot initialize the database: " + conn.error().message());
    db->conn_.emplace(std::move(*conn));
    return db;
  }
  ~Database() {
    if (conn_) (void)conn_->Close();
  }

  utils::Result<std::unique_ptr<db::Transaction>> Begin() {
    auto tx = conn_->map().Begin();
    if (!tx.ok()) return utils::Error("Cannot initialize transaction: " + tx.error().message());
    return tx;
  }

 private:
  utils::WaitGroup wg_;
  std::optional<db::Connection> conn_;
};

// Runs `work` in a transaction of its own: committed when it succeeds, rolled
// back otherwise (and when `work` asks for no commit by returning false).
template <class Work>
utils::Status InTransaction(Database& db, Work work) {
  PM_TRY_ASSIGN(auto tx, db.Begin());
  auto done = work(*tx);
  if (!done.ok()) {
    (void)tx->Rollback();
    return done.error();
  }
  if (!*done) return tx->Rollback();
  if (auto s = tx->Commit(); !s.ok()) {
    (void)tx->Rollback();
    return s;
  }
  return {};
}

model::ConflictPolicy PolicyOf(std::string_view conflict) {
  if (conflict == "overwrite") return model::ConflictPolicy::kOverwrite;
  if (conflict == "ignore") return model::ConflictPolicy::kIgnore;
  return model::ConflictPolicy::kError;
}

}  // namespace

utils::Status BuImportCommand::Execute(const Args&) {
  struct stat st;
  if (::stat(Input.c_str(), &st) != 0) return FileError("stat", Input, errno);
  if (Format != kYaml) return utils::Error("Not supported format: " + Format);
  PM_TRY_ASSIGN(std::string text, ReadAll(Input));
  PM_TRY_ASSIGN(model::TemplateFile file, model::DecodeTemplates(text));
  if (!file.list) file.templates.front().Name = model::TemplateNameOf(Input);

  PM_TRY_ASSIGN(auto db, Database::Open(*config));
  std::vector<std::int64_t> stored;
  PM_TRY(InTransaction(*db, [&](db::Transaction& tx) -> utils::Result<bool> {
    PM_TRY_ASSIGN(stored, model::StoreTemplates(tx, file.templates, PolicyOf(Conflict)));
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
  return WriteAll(Destination.empty() ? "./templates.yml" : Destination, model::EncodeTemplates(templates));
}

}  // namespace pm::cmd
