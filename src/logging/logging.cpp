/*
 * Carries a message from a named logger to its backends and from there to a sink that writes to a
 * file descriptor. The logger stamps the message as a record, each backend compares it with its
 * own level and formats it, and the sink writes the text. Loggers live in a process-wide registry
 * and are made on first request, with standard output as their destination. Logger and backend
 * each have a lock of their own, so a backend can be reopened or reformatted while others log.
 */
#include "logging/logging.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "utils/utf8.h"

namespace pm::logging {
namespace {

// The position of a name is the numeric value of its level: both lookups below cast between the
// two, so the order must follow the enum.
constexpr std::string_view kLevelNames[] = {"DEBUG", "INFO",     "WARNING",
                                            "ERROR", "CRITICAL", "FATAL"};

// Writes to a descriptor; owns it only when asked to.
class FdSink final : public Sink {
 public:
  FdSink(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~FdSink() override {
    if (owned_) ::close(fd_);
  }
  utils::Status Write(std::string_view text) override {
    // One write(2) per line: O_APPEND and pipes keep a line whole as long
    // as the kernel takes it in one go; loop only on a partial write.
    while (!text.empty()) {
      const ssize_t n = ::write(fd_, text.data(), text.size());
      if (n < 0) {
        // A signal interrupted the call before anything was written, so the same text is tried
        // again.
        if (errno == EINTR) continue;
        return utils::Error(std::strerror(errno));
      }
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

 private:
  int fd_;
  bool owned_;
};

utils::Result<std::shared_ptr<Sink>> OpenAppend(const std::string& path) {
  // O_APPEND puts each write at the current end of the file, even with several writers, and
  // O_CLOEXEC keeps the descriptor out of programs started by exec.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    return utils::Error("Cannot open log file " + path + " (open " + path + ": " +
                        std::strerror(errno) + ")");
  }
  return std::shared_ptr<Sink>(std::make_shared<FdSink>(fd, true));
}

}  // namespace

std::string_view LevelName(Level level) {
  const auto i = static_cast<std::size_t>(level);
  // A value outside the table, such as one cast from a number, gets a name instead of an
  // out-of-range read.
  return i < std::size(kLevelNames) ? kLevelNames[i] : std::string_view("UNKNOWN");
}

utils::Result<Level> LevelByName(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kLevelNames); ++i) {
    // The match is exact, so "INFO" is found and "info" is an error.
    if (kLevelNames[i] == name) return static_cast<Level>(i);
  }
  return utils::Error("Invalid log level " + std::string(name));
}

Record NewRecord(std::string_view logger, Level level, std::string message) {
  return Record{std::string(logger), utils::Time::Now(), level, std::move(message)};
}

std::string_view TrimMessage(std::string_view s) { return utils::TrimSpace(s); }

std::string DefaultFormat(const Record& r) {
  // Names are padded to eight characters, the length of CRITICAL, so INFO appears as "[INFO    ]"
  // and the columns line up.
  return fmt::format("{} [{:<8}] {}: {}\n", r.timestamp.Local().LogStamp(), LevelName(r.level),
                     r.logger, TrimMessage(r.message));
}

std::shared_ptr<Sink> StdoutSink() {
  // The sink does not own the descriptor, so standard output stays open when it is destroyed.
  static const auto sink = std::make_shared<FdSink>(STDOUT_FILENO, false);
  return sink;
}

std::shared_ptr<Sink> StderrSink() {
  static const auto sink = std::make_shared<FdSink>(STDERR_FILENO, false);
  return sink;
}

FileBackend::FileBackend(std::shared_ptr<Sink> sink, std::string path)
    : sink_(std::move(sink)),
      formatter_(std::make_shared<const Formatter>(DefaultFormat)),
      path_(std::move(path)) {}

Level FileBackend::level() const {
  std::lock_guard lock(mu_);
  return level_;
}

void FileBackend::SetLevel(Level level) {
  std::lock_guard lock(mu_);
  level_ = level;
}

void FileBackend::SetFormatter(Formatter formatter) {
  std::lock_guard lock(mu_);
  formatter_ = std::make_shared<const Formatter>(std::move(formatter));
}

// The new file is opened before the lock is taken and before anything changes, so a failure leaves
// the old sink in use. A backend without a path, such as one on standard output, has nothing to
// reopen and succeeds.
utils::Status FileBackend::Reopen() {
  if (path_.empty()) return {};
  auto sink = OpenAppend(path_);
  if (!sink.ok()) return sink.error();
  // The previous sink stays alive while other threads may still hold it.
  std::lock_guard lock(mu_);
  sink_ = std::move(*sink);
  return {};
}

utils::Status FileBackend::Write(const Record& record) {
  std::shared_ptr<Sink> sink;
  std::shared_ptr<const Formatter> formatter;
  {
    // Only the two pointers are copied under the lock; formatting and writing happen outside it,
    // and the copies keep both objects alive if they are replaced meanwhile.
    std::lock_guard lock(mu_);
    sink = sink_;
    formatter = formatter_;
  }
  if (!sink) return utils::Error("log destination is not open");
  return sink->Write((*formatter)(record));
}

OpenedBackend NewFileBackend(const std::string& path) {
  auto sink = OpenAppend(path);
  // On failure the caller still gets a backend, one that knows its path but has no sink: its
  // writes return an error until a Reopen succeeds.
  if (!sink.ok()) return {std::make_shared<FileBackend>(nullptr, path), sink.error()};
  return {std::make_shared<FileBackend>(std::move(*sink), path), std::nullopt};
}

void LineLogger::Print(std::string_view line) const { logger_->Log(level_, std::string(line)); }

Logger::Logger(std::string name) : name_(std::move(name)) {}

void Logger::Log(Level level, std::string message) {
  // Held until every backend has written, so the records of one logger reach each backend in the
  // order in which they were stamped.
  std::lock_guard lock(mu_);
  const Record record = NewRecord(name_, level, std::move(message));
  for (const auto& backend : backends_) {
    // The backend's level decides, not the logger's own level_. A failed write is dropped, and the
    // other backends still get the record.
    if (backend->level() <= record.level) (void)backend->Write(record);
  }
}

void Logger::Fatal(std::string message) {
  Log(Level::kFatal, std::move(message));
  // The process ends even when no backend's level lets the message through.
  std::exit(100);
}

void Logger::AddBackend(std::shared_ptr<Backend> backend) {
  std::lock_guard lock(mu_);
  // The backend keeps its own level until the next SetLevel on this logger.
  backends_.push_back(std::move(backend));
}

void Logger::SetBackend(std::vector<std::shared_ptr<Backend>> backends) {
  std::lock_guard lock(mu_);
  backends_ = std::move(backends);
}

std::vector<std::shared_ptr<Backend>> Logger::backends() const {
  std::lock_guard lock(mu_);
  return backends_;
}

void Logger::SetLevel(Level level) {
  std::lock_guard lock(mu_);
  level_ = level;
  for (const auto& backend : backends_) backend->SetLevel(level);
}

Level Logger::level() const {
  std::lock_guard lock(mu_);
  return level_;
}

Logger& GetLogger(std::string_view name) {
  static std::mutex registry_mu;
  // The map is allocated once and not destroyed, so references handed out earlier still work in
  // destructors that log while the process exits. std::less<> allows a lookup by string_view
  // without building a string.
  static auto* registry = new std::map<std::string, std::unique_ptr<Logger>, std::less<>>();
  if (name.empty()) name = "default";
  std::lock_guard lock(registry_mu);
  if (auto it = registry->find(name); it != registry->end()) return *it->second;
  auto logger = std::make_unique<Logger>(std::string(name));
  logger->AddBackend(std::make_shared<FileBackend>(StdoutSink()));
  // Comes after AddBackend because SetLevel passes the level on only to backends already attached.
  logger->SetLevel(Level::kDebug);
  // Taken before the pointer moves into the map; the logger itself stays at the same address.
  Logger& ref = *logger;
  registry->emplace(std::string(name), std::move(logger));
  return ref;
}

}  // namespace pm::logging
