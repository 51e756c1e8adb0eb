// The transport over real sockets, with short limits. Only router answers
// that skip the request road are asked, so no database is needed.
#include "handlers/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/assert_ok.h"
#include "tests/support/buffer_sink.h"

namespace pm::handlers {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Binding to port 0 makes the kernel choose an unused loopback port, and getsockname reads back
// which one it was. The socket is closed before returning so that the server can bind the same
// number.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Tries every 10 ms, up to 200 times or about 2 s, because the server listens on a thread of its
// own and the port may not be open yet when Start returns. The caller closes the returned socket;
// after the last failed try it is closed here and -1 comes back.
int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < 200; ++i) {
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    std::this_thread::sleep_for(milliseconds(10));
  }
  ::close(fd);
  return -1;
}

// MSG_NOSIGNAL turns a write to a connection the server has closed into an error return; without
// it SIGPIPE would end the whole test process.
void Send(int fd, std::string_view text) {
  ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// Reads until the peer closes or `wait` passes; the text and whether it closed.
std::pair<std::string, bool> ReadAll(int fd, milliseconds wait) {
  std::string out;
  const auto end = Clock::now() + wait;
  for (;;) {
    // Computed anew each round from a fixed end, so an answer that trickles in cannot stretch the
    // wait. The cast drops fractions, so less than 1 ms left counts as expired.
    const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
    if (left <= 0) return {out, false};
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check and is not taken for a
    // close.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[65536];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // 0 is an orderly close and a negative value an error such as a reset. Both count as closed,
    // since the tests ask whether the connection ended and not how.
    if (n <= 0) return {out, true};
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// Gives each test a captured "server" log, a port of its own and a wait group. Tests call Start
// with the limits they need, and TearDown stops whatever server is still held.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = testing::CaptureLogger("server");
    port_ = FreePort();
    config_.ServerConf.Address = "127.0.0.1";
    config_.ServerConf.Port = port_;
  }
  // Counts the server into the wait group first, since Stop counts it out. The connection opened
  // and closed at the end is a probe: once it succeeds, the listener is up and the test can go on.
  void Start(ServerLimits limits) {
    wg_.Add();
    auto s = AppServer::Start(config_, wg_, env_, limits);
    PM_ASSERT_OK(s);
    server_ = std::move(*s);
    int fd = Connect(port_);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  void TearDown() override {
    if (server_) server_->Stop();
  }

  std::shared_ptr<testing::BufferSink> log_;
  int port_ = 0;
  conf::GlobalConfig config_;
  utils::WaitGroup wg_;
  Env env_;
  // Declared last and so destroyed first, while the wait group and configuration handed to Start
  // still exist.
  std::unique_ptr<AppServer> server_;
};

// Covers a client that sends nothing and one that stops in the middle of a header line. Both must
// be cut without an answer by the 300 ms header limit; the 5 s idle limit lies beyond the 2 s
// upper bound, so applying that one instead would fail the test.
TEST_F(ServerTest, AHeaderNotSentInTimeClosesTheConnection) {
  Start({.header_read = milliseconds(300), .idle = milliseconds(5000), .max_body = 1024});
  for (std::string_view sent :
       {std::string_view(""), std::string_view("GET /api/x HTTP/1.1\r\nHo")}) {
    int fd = Connect(port_);
    Send(fd, sent);
    // The clock starts after connecting and sending, when part of the 300 ms may have passed
    // already, hence the lower bound of 250 ms.
    const auto start = Clock::now();
    auto [text, closed] = ReadAll(fd, milliseconds(3000));
    const auto took = Clock::now() - start;
    EXPECT_TRUE(closed) << sent;
    EXPECT_EQ(text, "") << sent;
    EXPECT_GE(took, milliseconds(250)) << sent;
    EXPECT_LT(took, milliseconds(2000)) << sent;
    ::close(fd);
  }
}

// The header limit of 5 s outlasts the 3 s read, so a close seen here comes from the 400 ms idle
// limit.
TEST_F(ServerTest, AnIdleKeepAliveConnectionIsClosedAfterTheIdleLimit) {
  Start({.header_read = milliseconds(5000), .idle = milliseconds(400), .max_body = 1024});
  int fd = Connect(port_);
  // Both requests go out in one write, so the server must keep the bytes that follow the first
  // request and answer them as the second.
  Send(fd, "GET /api/x HTTP/1.1\r\nHost: a\r\n\r\nGET /api/y HTTP/1.1\r\nHost: a\r\n\r\n");
  const auto start = Clock::now();
  auto [text, closed] = ReadAll(fd, milliseconds(3000));
  EXPECT_TRUE(closed);
  EXPECT_GE(Clock::now() - start, milliseconds(350));
  // Both answered on the one connection.
  EXPECT_EQ(text.find("HTTP/1.1 404 Not Found"), 0u) << text;
  EXPECT_NE(text.find("404 page not found\n", 20), std::string::npos);
  // rfind gives the last status line. The first one is known to stand at 0, so any other position
  // means a second answer arrived.
  EXPECT_NE(text.rfind("HTTP/1.1 404 Not Found"), 0u);
  ::close(fd);
}

// The body limit is tested on both sides: 11 bytes are refused with 413, while 10 pass and get the
// router's 404. The chunked body announces no total, so its two chunks of 6 bytes must be added up
// while reading to find that 12 exceeds 10.
TEST_F(ServerTest, LimitsAndUnreadableRequests) {
  Start({.header_read = milliseconds(2000), .idle = milliseconds(2000), .max_body = 10});
  struct Case {
    std::string request, status;
  } cases[] = {
      {"POST /api/x HTTP/1.1\r\nHost: a\r\nContent-Length: 11\r\n\r\n01234567890", "HTTP/1.1 413 "},
      {"POST /api/x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: "
       "chunked\r\n\r\n6\r\n012345\r\n6\r\n012345\r\n0\r\n\r\n",
       "HTTP/1.1 413 "},
      {"POST /api/x HTTP/1.1\r\nHost: a\r\nContent-Length: 10\r\nConnection: "
       "close\r\n\r\n0123456789",
       "HTTP/1.1 404 "},
      {"GET /api/%zz HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 400 "},
      {"NOT A REQUEST\r\n\r\n", "HTTP/1.1 400 "},
      {"GET http://a.example/api//x?q=1 HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 301 "},
      {"HEAD /api/x HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", "HTTP/1.1 404 "},
  };
  for (const auto& c : cases) {
    int fd = Connect(port_);
    Send(fd, c.request);
    // The wait is shorter than both 2 s limits, so a close seen here is not the work of a timeout.
    // Cases that leave the connection open just use up the 1.5 s.
    auto [text, closed] = ReadAll(fd, milliseconds(1500));
    EXPECT_EQ(text.substr(0, c.status.size()), c.status) << c.request << "\n" << text;
    if (c.status == "HTTP/1.1 301 ") {
      // The absolute target loses its scheme and host, the double slash becomes one and the query
      // is kept.
      EXPECT_NE(text.find("\r\nLocation: /api/x?q=1\r\n"), std::string::npos) << text;
    }
    if (c.request.starts_with("HEAD")) {
      EXPECT_TRUE(closed);
      EXPECT_TRUE(text.ends_with("\r\n\r\n")) << text;  // no body
    }
    ::close(fd);
  }
}

// Stops the server with one connection idle after an answer and one stuck in a half-sent header,
// as both states must end at once.
TEST_F(ServerTest, StopCutsConnectionsLogsAndCountsOutOnce) {
  Start({});
  int idle = Connect(port_);
  Send(idle, "GET /api/x HTTP/1.1\r\nHost: a\r\n\r\n");
  // Drains the first answer, so the later read on this socket waits for nothing but the close.
  ReadAll(idle, milliseconds(200));
  int half = Connect(port_);
  Send(half, "GET /api/x HTTP/1.1\r\n");
  // Leaves the server time to accept the second connection and begin reading its header before
  // Stop.
  std::this_thread::sleep_for(milliseconds(100));
  log_->Take();
  wg_.Add();  // the other components' share, so that the count shows ours
  const auto start = Clock::now();
  server_->Stop();
  server_->Stop();
  // The fixture and the line above Stop each added one, making 2. The first Stop brings it to 1,
  // and the second must not bring it to 0.
  EXPECT_EQ(wg_.count(), 1);
  for (int fd : {idle, half}) {
    auto [text, closed] = ReadAll(fd, milliseconds(1000));
    EXPECT_TRUE(closed);
    ::close(fd);
  }
  // With the default limits of 30 s and 120 s, both connections ending within a second must be due
  // to Stop.
  EXPECT_LT(Clock::now() - start, milliseconds(1000));
  const std::string log = log_->Take();
  EXPECT_NE(log.find("[INFO    ] server: Closing web server\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[ERROR   ] server: http: Server closed\n"), std::string::npos) << log;
  EXPECT_LT(log.find("Closing web server"), log.find("Server closed"));
  // Destroys a server that is already stopped; TearDown then finds a null pointer and skips its
  // own Stop.
  server_.reset();
}

// The second server copies the first one's configuration and so meets a port in use. Its own wait
// group shows its count apart from the fixture's.
TEST_F(ServerTest, AListenFailureIsLoggedAndStopStillCountsOut) {
  Start({});
  log_->Take();
  conf::GlobalConfig second = config_;
  utils::WaitGroup wg;
  wg.Add();
  auto s = AppServer::Start(second, wg, env_, {});
  PM_ASSERT_OK(s);
  std::string log;
  // The failure is logged from the listener's thread, so the log is polled for up to 2 s. Pieces
  // are joined because the INFO and ERROR lines may turn up in different rounds.
  for (int i = 0; i < 200; ++i) {
    log += log_->Take();
    if (log.find("[ERROR") != std::string::npos) break;
    std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_NE(log.find("[INFO    ] server: Starting web server on http://127.0.0.1:" +
                     std::to_string(port_) + "/ .\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[ERROR   ] server: listen tcp 127.0.0.1:" + std::to_string(port_) +
                     ": Address already in use"),
            std::string::npos)
      << log;
  (*s)->Stop();
  EXPECT_EQ(wg.count(), 0);
}

}  // namespace
}  // namespace pm::handlers
