// Named, levelled loggers from one process-wide registry.
//
// A Logger hands each record to its destinations ("backends") whose level
// is at or below the record's level; each destination formats it into one
// line and writes that line in one single write. Any thread may log; the
// lines of one logger never interleave.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.h"
#include "utils/time.h"

namespace pm::logging {

enum class Level : std::uint8_t { kDebug = 0, kInfo, kWarning, kError, kCritical, kFatal };

// "DEBUG", "INFO", ...
std::string_view LevelName(Level level);
// Exact, case-sensitive; otherwise level 0 and "Invalid log level %s".
utils::Result<Level> LevelByName(std::string_view name);

struct Record {
  std::string logger;
  utils::Time timestamp;
  Level level = Level::kDebug;
  std::string message;
};

Record NewRecord(std::string_view logger, Level level, std::string message);

using Formatter = std::function<std::string(const Record&)>;
// "%s [%-8s] %s: %s\n": local time as YYYY/MM/DD HH:MM:SS, the level padded
// to 8, the logger's name, the message trimmed at both ends.
std::string DefaultFormat(const Record& record);
// The message as a line shows it: Unicode white space removed at both ends.
std::string_view TrimMessage(std::string_view message);

// Where a FileBackend's lines go: a file, a standard stream, or a buffer.
class Sink {
 public:
  virtual ~Sink() = default;
  // Writes the whole text in one write.
  virtual utils::Status Write(std::string_view text) = 0;
};

// A sink over a file descriptor it does not own (standard output or error).
std::shared_ptr<Sink> StdoutSink();
std::shared_ptr<Sink> StderrSink();

class Backend {
 public:
  virtual ~Backend() = default;
  virtual Level level() const = 0;
  virtual utils::Status Reopen() = 0;
  virtual void SetFormatter(Formatter formatter) = 0;
  virtual void SetLevel(Level level) = 0;
  virtual utils::Status Write(const Record& record) = 0;
};

class FileBackend final : public Backend {
 public:
  // A backend over `sink` (nullptr: nothing behind it, writes fail),
  // default formatter, level DEBUG, and the path it was opened from.
  explicit FileBackend(std::shared_ptr<Sink> sink, std::string path = "");

  Level level() const override;
  utils::Status Reopen() override;
  void SetFormatter(Formatter formatter) override;
  void SetLevel(Level level) override;
  utils::Status Write(const Record& record) override;

  const std::string& path() const { return path_; }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<Sink> sink_;
  std::shared_ptr<const Formatter> formatter_;
  Level level_ = Level::kDebug;
  std::string path_;
};

// Opens `path` for appending (created with mode 0644). On failure the
// backend is still returned, with nothing behind it, together with the
// error "Cannot open log file %s (%s)".
struct OpenedBackend {
  std::shared_ptr<FileBackend> backend;
  std::optional<utils::Error> error;
};
OpenedBackend NewFileBackend(const std::string& path);

// Discards everything; its level is always FATAL.
class NoopBackend final : public Backend {
 public:
  Level level() const override { return Level::kFatal; }
  utils::Status Reopen() override { return {}; }
  void SetFormatter(Formatter) override {}
  void SetLevel(Level) override {}
  utils::Status Write(const Record&) override { return {}; }
};

class Logger;

// A plain line logger: each Print is one message at a fixed level.
class LineLogger {
 public:
  LineLogger(Logger& logger, Level level) : logger_(&logger), level_(level) {}
  void Print(std::string_view line) const;

 private:
  Logger* logger_;
  Level level_;
};

class Logger {
 public:
  explicit Logger(std::string name);
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  const std::string& name() const { return name_; }

  void Log(Level level, std::string message);
  void Debug(std::string message) { Log(Level::kDebug, std::move(message)); }
  void Info(std::string message) { Log(Level::kInfo, std::move(message)); }
  void Warning(std::string message) { Log(Level::kWarning, std::move(message)); }
  void Error(std::string message) { Log(Level::kError, std::move(message)); }
  void Critical(std::string message) { Log(Level::kCritical, std::move(message)); }
  [[noreturn]] void Fatal(std::string message);

  template <class... A>
  void Debugf(fmt::format_string<A...> f, A&&... a) {
    Debug(fmt::format(f, std::forward<A>(a)...));
  }
  template <class... A>
  void Infof(fmt::format_string<A...> f, A&&... a) {
    Info(fmt::format(f, std::forward<A>(a)...));
  }
  template <class... A>
  void Warningf(fmt::format_string<A...> f, A&&... a) {
    Warning(fmt::format(f, std::forward<A>(a)...));
  }
  template <class... A>
  void Errorf(fmt::format_string<A...> f, A&&... a) {
    Error(fmt::format(f, std::forward<A>(a)...));
  }
  template <class... A>
  void Criticalf(fmt::format_string<A...> f, A&&... a) {
    Critical(fmt::format(f, std::forward<A>(a)...));
  }
  template <class... A>
  [[noreturn]] void Fatalf(fmt::format_string<A...> f, A&&... a) {
    Fatal(fmt::format(f, std::forward<A>(a)...));
  }

  void AddBackend(std::shared_ptr<Backend> backend);
  void SetBackend(std::vector<std::shared_ptr<Backend>> backends);
  std::vector<std::shared_ptr<Backend>> backends() const;
  // Stores the level and sets it on every destination.
  void SetLevel(Level level);
  Level level() const;

  LineLogger AsStdLog(Level level) { return LineLogger(*this, level); }

 private:
  mutable std::mutex mu_;
  std::string name_;
  Level level_ = Level::kInfo;
  std::vector<std::shared_ptr<Backend>> backends_;
};

// The logger of that name ("" is "default"), created on first use with one
// destination on standard output at DEBUG. References stay valid for the
// life of the process.
Logger& GetLogger(std::string_view name);

}  // namespace pm::logging
