/*
 * Turns log records into syslog messages and sends them over a connected Unix socket. Write builds
 * the message and passes it to SendLocked; when that fails it calls ConnectLocked and sends once
 * more. Both Locked methods expect the caller to hold the mutex, which guards the descriptor, the
 * socket kind, the formatter and the level. A failed connection leaves the descriptor at -1, so a
 * later Write tries to connect by itself.
 */
#include "logging/syslog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pm::logging {
namespace {

struct Facility {
  std::string_view name;
  int code;
};

constexpr Facility kFacilities[] = {
    {"kern", 0},      {"user", 1},    {"mail", 2},    {"daemon", 3},  {"auth", 4},
    {"syslog", 5},    {"lpr", 6},     {"news", 7},    {"uucp", 8},    {"cron", 9},
    {"authpriv", 10}, {"ftp", 11},    {"local0", 16}, {"local1", 17}, {"local2", 18},
    {"local3", 19},   {"local4", 20}, {"local5", 21}, {"local6", 22}, {"local7", 23},
};

constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

utils::Result<int> SyslogFacilityByName(std::string_view name) {
  for (const auto& f : kFacilities) {
    if (f.name == name) return f.code;
  }
  return utils::Error("Invalid syslog facility " + std::string(name));
}

// Syslog counts downwards, a smaller number being more urgent, which is the reverse of Level.
int SyslogSeverity(Level level) {
  switch (level) {
    case Level::kDebug:
      return 7;
    case Level::kInfo:
      return 6;
    case Level::kWarning:
      return 4;
    case Level::kError:
      return 3;
    case Level::kCritical:
      return 2;
    case Level::kFatal:
      return 1;
  }
  // Reached only by a value outside the enumeration, which then counts as info.
  return 6;
}

std::string SyslogFormat(const Record& r) {
  return fmt::format("[{:<8}] {}: {}", LevelName(r.level), r.logger, TrimMessage(r.message));
}

SyslogBackend::SyslogBackend(int facility, std::string tag, std::string socket_path)
    : facility_(facility), tag_(std::move(tag)), path_(std::move(socket_path)) {}

SyslogBackend::~SyslogBackend() {
  if (fd_ >= 0) ::close(fd_);
}

utils::Result<std::shared_ptr<SyslogBackend>> SyslogBackend::Open(int facility, std::string tag,
                                                                  std::string socket_path) {
  // The constructor is private, so make_shared could not call it.
  std::shared_ptr<SyslogBackend> b(
      new SyslogBackend(facility, std::move(tag), std::move(socket_path)));
  std::lock_guard lock(b->mu_);
  PM_TRY(b->ConnectLocked());
  return b;
}

utils::Status SyslogBackend::ConnectLocked() {
  // Resetting to -1 matters when both attempts below fail: the destructor would otherwise close a
  // number that may by then belong to another file.
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // An equal size is refused too, since the path needs a terminating zero, which the zeroed addr
  // supplies. With the 108 bytes of Linux the longest path is 107.
  if (path_.size() >= sizeof addr.sun_path) {
    return utils::Error("Cannot connect to syslog at " + path_ + " (path too long)");
  }
  std::memcpy(addr.sun_path, path_.data(), path_.size());
  int err = 0;
  for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
    const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      err = errno;
      continue;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      fd_ = fd;
      stream_ = type == SOCK_STREAM;
      return {};
    }
    // A stream socket answers a datagram connect with EPROTOTYPE: the
    // stream attempt tells the real cause.
    err = errno;
    ::close(fd);
  }
  return utils::Error("Cannot connect to syslog at " + path_ + " (" + std::strerror(err) + ")");
}

utils::Status SyslogBackend::SendLocked(std::string_view message) {
  if (fd_ < 0) return utils::Error("syslog is not connected");
  // A datagram goes out whole or not at all, so it needs no loop. MSG_NOSIGNAL turns a vanished
  // stream peer into an error instead of a SIGPIPE that would end the process.
  if (!stream_) {
    if (::send(fd_, message.data(), message.size(), MSG_NOSIGNAL) < 0) {
      return utils::Error(std::strerror(errno));
    }
    return {};
  }
  // A stream may accept only part of the bytes, so each pass drops what was sent. After EINTR
  // nothing was sent and the same bytes are tried again.
  while (!message.empty()) {
    const ssize_t n = ::send(fd_, message.data(), message.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return utils::Error(std::strerror(errno));
    }
    message.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Level SyslogBackend::level() const {
  std::lock_guard lock(mu_);
  return level_;
}

void SyslogBackend::SetLevel(Level level) {
  std::lock_guard lock(mu_);
  level_ = level;
}

void SyslogBackend::SetFormatter(Formatter formatter) {
  std::lock_guard lock(mu_);
  formatter_ = std::move(formatter);
}

// Drops the present connection even if it still works.
utils::Status SyslogBackend::Reopen() {
  std::lock_guard lock(mu_);
  return ConnectLocked();
}

utils::Status SyslogBackend::Write(const Record& record) {
  const utils::Civil c = record.timestamp.Local().civil();
  std::lock_guard lock(mu_);
  // INFO under facility 16 gives 16 * 8 + 6, so the text starts with <134>. The formatter runs
  // with the mutex held and must not call back into this backend.
  std::string message =
      fmt::format("<{}>{} {:>2} {:02}:{:02}:{:02} {}[{}]: {}",
                  facility_ * 8 + SyslogSeverity(record.level), kMonths[(c.month - 1) % 12], c.day,
                  c.hour, c.minute, c.second, tag_, ::getpid(), formatter_(record));
  // On a stream socket the newline is what separates one record from the next.
  if (message.empty() || message.back() != '\n') message += '\n';
  if (SendLocked(message).ok()) return {};
  PM_TRY(ConnectLocked());
  return SendLocked(message);
}

}  // namespace pm::logging
