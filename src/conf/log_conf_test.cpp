/*
 * Tests the logger setup by where log lines end up: a standard stream, a file or a syslog socket.
 * Each test changes a default configuration, calls InitLogger, logs through the named loggers and
 * reads back what arrived. The loggers are shared by the whole process, so a test starts with the
 * backends the one before it left and has to call InitLogger itself to get a known state. Capture
 * redirects a stream at descriptor level and must be restored before the stream is used normally
 * again.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "conf/config.h"
#include "tests/support/assert_ok.h"

namespace pm::conf {
namespace {

namespace fs = std::filesystem;
using logging::GetLogger;

// Lines written on a standard stream while the object lives.
class Capture {
 public:
  // Keeps a duplicate of the descriptor, then puts a file in its place. The descriptor number is
  // part of the file name, so stdout and stderr can be captured together.
  explicit Capture(int fd) : fd_(fd) {
    path_ = fs::temp_directory_path() /
            ("pm-capture-" + std::to_string(getpid()) + "-" + std::to_string(fd));
    saved_ = ::dup(fd_);
    const int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, fd_);
    ::close(file);
  }
  // Gives the stream back when a test ends before Text() was called.
  ~Capture() { Restore(); }
  // To be called once: the file is removed after reading, so a second call gives an empty text.
  std::string Text() {
    Restore();
    std::stringstream s;
    s << std::ifstream(path_).rdbuf();
    fs::remove(path_);
    return s.str();
  }

 private:
  void Restore() {
    // -1 marks a stream already restored, which lets the destructor run after Text().
    if (saved_ < 0) return;
    ::dup2(saved_, fd_);
    ::close(saved_);
    saved_ = -1;
  }
  int fd_;
  int saved_;
  fs::path path_;
};

LogConf Defaults() { return NewConfig({}).LogConf; }

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(InitLogger, StderrTakesTheSystemLoggersButNotPush) {
  LogConf log = Defaults();
  log.LogTo = "stderr";
  log.LogLevel = "WARNING";
  PM_ASSERT_OK(log.InitLogger());
  // Started after InitLogger on purpose of no importance to the backend: the descriptor is swapped
  // beneath it, so its lines still land in the file.
  Capture err(STDERR_FILENO);
  Capture out(STDOUT_FILENO);
  GetLogger("server").Info("dropped");
  GetLogger("server").Error("server line");
  GetLogger("jobs").Warning("jobs line");
  GetLogger("ldap").Critical("ldap line");
  // InitLogger does not touch this logger, so its line goes to stdout, even at a level below
  // WARNING.
  GetLogger("push").Debug("push line");
  GetLogger("database").Error("sql line");
  GetLogger("http").Error("http line");
  // Both texts are taken before the first check, so that failure messages appear on the real
  // streams.
  const std::string e = err.Text();
  const std::string o = out.Text();
  EXPECT_FALSE(Has(e, "dropped"));
  EXPECT_TRUE(Has(e, "[ERROR   ] server: server line\n"));
  EXPECT_TRUE(Has(e, "[WARNING ] jobs: jobs line\n"));
  EXPECT_TRUE(Has(e, "[CRITICAL] ldap: ldap line\n"));
  EXPECT_FALSE(Has(e, "sql line"));
  EXPECT_FALSE(Has(e, "http line"));
  EXPECT_TRUE(Has(o, "[DEBUG   ] push: push line\n"));
  // InitLogger sets the level on the loggers alone; this shows that it reaches the shared backend.
  EXPECT_EQ(log.backend->level(), logging::Level::kWarning);
}

TEST(InitLogger, UnknownLevelFallsBackToInfoAndFlagsOpenTheOptionalLoggers) {
  const auto path = fs::temp_directory_path() / ("pm-log-" + std::to_string(getpid()) + ".log");
  // Text already in the file shows that the log is appended to and does not replace it.
  std::ofstream(path) << "kept\n";
  LogConf log = Defaults();
  log.LogTo = path.string();
  // Level names are matched with their case, so "debug" is unknown and Info applies.
  log.LogLevel = "debug";
  log.LogSqlStatements = true;
  PM_ASSERT_OK(log.InitLogger());
  GetLogger("database").Debug("SELECT 1");
  GetLogger("database").Info("SELECT 2");
  GetLogger("http").Error("'GET /' -> 500");
  GetLogger("server").Debug("not at info");
  GetLogger("server").Info("at info");
  std::stringstream s;
  s << std::ifstream(path).rdbuf();
  const std::string text = s.str();
  fs::remove(path);
  EXPECT_EQ(text.substr(0, 5), "kept\n");
  EXPECT_FALSE(Has(text, "SELECT 1"));
  EXPECT_TRUE(Has(text, "[INFO    ] database: SELECT 2\n"));
  // LogHttpRequests is still off, so even an Error line is dropped.
  EXPECT_FALSE(Has(text, "GET"));
  EXPECT_FALSE(Has(text, "not at info"));
  EXPECT_TRUE(Has(text, "[INFO    ] server: at info\n"));
}

TEST(InitLogger, AFileThatCannotBeOpenedChangesNoLogger) {
  LogConf first = Defaults();
  first.LogTo = "stderr";
  PM_ASSERT_OK(first.InitLogger());
  // A successful call first gives the logger known backends to compare with after the failing one.
  const auto before = GetLogger("server").backends();

  LogConf log = Defaults();
  log.LogTo = "/nonexistent/dir/pm.log";
  const auto status = log.InitLogger();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(),
            "Could not open log file: Cannot open log file /nonexistent/dir/pm.log (open "
            "/nonexistent/dir/pm.log: No such file or directory)");
  EXPECT_EQ(GetLogger("server").backends(), before);
  // The error returns before backend is assigned.
  EXPECT_EQ(log.backend, nullptr);
}

TEST(InitLogger, SyslogWritesToTheSocketWithTheFacility) {
  const auto dir = fs::temp_directory_path() / ("pm-syslog-conf-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string socket_path = (dir / "log").string();
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The extra byte copies the ending NUL; the path has to fit in sun_path.
  std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
  // The socket is bound before InitLogger so that the backend finds a receiver at the path.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  LogConf log = Defaults();
  log.LogTo = "syslog";
  log.SysLogFacility = "daemon";
  log.LogLevel = "ERROR";
  PM_ASSERT_OK(log.InitLogger(socket_path));
  // Sent first, so if the level let it through, it would be the datagram received below.
  GetLogger("jobs").Warning("below the level");
  GetLogger("jobs").Error("(7) job failed");
  char buf[1024];
  const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  ASSERT_GT(n, 0);
  const std::string got(buf, static_cast<std::size_t>(n));
  EXPECT_EQ(got.substr(0, 4), "<27>");  // daemon (3) * 8 + err (3)
  EXPECT_TRUE(Has(
      got, " plovo-manager[" + std::to_string(getpid()) + "]: [ERROR   ] jobs: (7) job failed\n"))
      << got;
  ::close(fd);
  fs::remove_all(dir);
}

TEST(InitLogger, SyslogRefusesAnUnknownFacility) {
  LogConf log = Defaults();
  log.LogTo = "syslog";
  log.SysLogFacility = "local9";
  // The facility is looked up before the socket is opened, so the error names the facility and not
  // the missing path.
  const auto status = log.InitLogger("/nonexistent/log");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "Invalid syslog facility local9");
}

}  // namespace
}  // namespace pm::conf
