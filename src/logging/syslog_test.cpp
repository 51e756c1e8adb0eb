/*
 * Runs SyslogBackend against a small daemon on a real Unix socket and compares the received bytes
 * with whole expected messages. It all happens on one thread: the kernel holds what was sent, and
 * a stream connection too, until Receive is called. So the socket must be bound before the backend
 * opens it, and a Receive without an earlier message would block.
 */
#include "logging/syslog.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "tests/support/assert_ok.h"

namespace pm::logging {
namespace {

// A syslog daemon of our own: a unix socket in a fresh folder.
class FakeSyslog {
 public:
  explicit FakeSyslog(int type) : type_(type) {
    // The process id keeps parallel runs apart, the counter the daemons within one run.
    dir_ = std::filesystem::temp_directory_path() /
           ("pm-syslog-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "log").string();
    Bind();
  }
  ~FakeSyslog() {
    Close();
    std::filesystem::remove_all(dir_);
  }
  const std::string& path() const { return path_; }

  // Also called after Close to play a restart. Closing a socket leaves its file behind and bind
  // refuses a path that exists, hence the unlink.
  void Bind() {
    fd_ = ::socket(AF_UNIX, type_, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    ::unlink(path_.c_str());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << strerror(errno);
    // Once listening, the kernel completes a connect before accept is called, so Open does not
    // wait for Receive.
    if (type_ == SOCK_STREAM) {
      EXPECT_EQ(::listen(fd_, 4), 0);
    }
  }
  void Close() {
    if (conn_ >= 0) ::close(conn_);
    if (fd_ >= 0) ::close(fd_);
    // Lets the destructor run after an explicit Close without closing twice, and makes Receive
    // accept afresh.
    conn_ = fd_ = -1;
  }
  std::string Receive() {
    char buf[4096];
    if (type_ == SOCK_DGRAM) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      return n < 0 ? "" : std::string(buf, static_cast<std::size_t>(n));
    }
    if (conn_ < 0) conn_ = ::accept(fd_, nullptr, nullptr);
    std::string line;
    char c;
    // Reads byte by byte so as to take nothing of the next message, which may already be waiting.
    while (::read(conn_, &c, 1) == 1) {
      line += c;
      if (c == '\n') break;
    }
    return line;
  }

 private:
  static inline int counter_ = 0;
  int type_;
  std::filesystem::path dir_;
  std::string path_;
  int fd_ = -1;
  int conn_ = -1;
};

Record At(Level level, std::string message) {
  return Record{"server", utils::Time::FromCivil({2018, 7, 6, 9, 49, 57, 0}, utils::Zone::kLocal),
                level, std::move(message)};
}

// The two blanks before the 6 are the day padded to width two.
std::string Expected(int priority, std::string_view line) {
  return "<" + std::to_string(priority) + ">Jul  6 09:49:57 plovo-manager[" +
         std::to_string(getpid()) + "]: " + std::string(line) + "\n";
}

TEST(Syslog, SendsEachLevelWithItsPriorityAndNoDatePrefix) {
  FakeSyslog daemon(SOCK_DGRAM);
  auto backend =
      SyslogBackend::Open(*SyslogFacilityByName("local0"), "plovo-manager", daemon.path());
  PM_ASSERT_OK(backend);
  // The priorities are spelled out as facility 16 times 8 plus severity, so FATAL is 129.
  const struct {
    Level level;
    int priority;
    const char* name;
  } cases[] = {
      {Level::kDebug, 16 * 8 + 7, "DEBUG"},       {Level::kInfo, 16 * 8 + 6, "INFO"},
      {Level::kWarning, 16 * 8 + 4, "WARNING"},   {Level::kError, 16 * 8 + 3, "ERROR"},
      {Level::kCritical, 16 * 8 + 2, "CRITICAL"}, {Level::kFatal, 16 * 8 + 1, "FATAL"},
  };
  for (const auto& c : cases) {
    // The outer blank and newline must be trimmed; the newline in the expected text is the one
    // Write adds.
    PM_ASSERT_OK((*backend)->Write(At(c.level, " Starting web server .\n")));
    EXPECT_EQ(daemon.Receive(),
              Expected(c.priority, fmt::format("[{:<8}] server: Starting web server .", c.name)));
  }
}

TEST(Syslog, ConnectsAgainWhenTheDaemonRestarted) {
  FakeSyslog daemon(SOCK_DGRAM);
  auto backend = SyslogBackend::Open(3, "plovo-manager", daemon.path());
  PM_ASSERT_OK(backend);
  // The backend is still connected to the closed socket. Its first send fails, and Write then
  // connects to the new socket at the same path and sends the message again.
  daemon.Close();
  daemon.Bind();
  PM_ASSERT_OK((*backend)->Write(At(Level::kInfo, "after restart")));
  EXPECT_EQ(daemon.Receive(), Expected(3 * 8 + 6, "[INFO    ] server: after restart"));
}

TEST(Syslog, FallsBackToAStreamSocket) {
  FakeSyslog daemon(SOCK_STREAM);
  // Connecting a datagram socket to a stream one fails, so Open succeeds on its second attempt.
  auto backend = SyslogBackend::Open(1, "plovo-manager", daemon.path());
  PM_ASSERT_OK(backend);
  PM_ASSERT_OK((*backend)->Write(At(Level::kError, "one")));
  PM_ASSERT_OK((*backend)->Write(At(Level::kError, "two")));
  // Both lines already wait in one connection, so this also shows that the newline parts them.
  EXPECT_EQ(daemon.Receive(), Expected(8 + 3, "[ERROR   ] server: one"));
  EXPECT_EQ(daemon.Receive(), Expected(8 + 3, "[ERROR   ] server: two"));
}

TEST(Syslog, RefusesUnknownFacilitiesAndMissingSockets) {
  EXPECT_EQ(*SyslogFacilityByName("daemon"), 3);
  EXPECT_EQ(*SyslogFacilityByName("local7"), 23);
  auto bad = SyslogFacilityByName("LOCAL0");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "Invalid syslog facility LOCAL0");

  // Both socket kinds fail here, and the cause reported is that of the second.
  auto missing = SyslogBackend::Open(16, "plovo-manager", "/nonexistent/log");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            "Cannot connect to syslog at /nonexistent/log (No such file or directory)");
}

}  // namespace
}  // namespace pm::logging
