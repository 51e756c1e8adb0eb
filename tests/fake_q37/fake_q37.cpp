#include "tests/fake_q37/fake_q37.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/support/temp_folder.h"

namespace pm::testing {
namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("fake Q37: " + what); }

std::string TlsName(Tls tls) {
  switch (tls) {
    case Tls::kGood:
      return "good";
    case Tls::kWrongName:
      return "wrongname";
    case Tls::kLocalhostOnly:
      return "localhost";
    case Tls::kStranger:
      return "stranger";
    case Tls::kPlain:
      return "plain";
  }
  return "good";
}

// One HTTP/1.0 exchange with the admin port; the fake closes afterwards.
std::string HttpExchange(int port, std::string_view method, std::string_view path,
                         const std::string& body) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Fail("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    Fail(fmt::format("cannot reach the admin port: {}", std::strerror(errno)));
  }
  const std::string request = fmt::format("{} {} HTTP/1.0\r\nContent-Length: {}\r\n\r\n{}", method,
                                          path, body.size(), body);
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      ::close(fd);
      Fail("cannot send to the admin port");
    }
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

}  // namespace

FakeQ37& FakeQ37::Shared() {
  static FakeQ37 fake;
  if (fake.admin_port_ == 0) fake.Start();
  return fake;
}

FakeQ37::~FakeQ37() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

void FakeQ37::Start() {
  std::string tmpl = ScratchRoot() + "/fake-q37.XXXXXX";
  if (!::mkdtemp(tmpl.data())) Fail("cannot make a temporary folder");
  dir_ = tmpl;
  const std::string here = PM_SOURCE_DIR "/tests/fake_q37";
  const std::string make = fmt::format("sh '{}/make_certs.sh' '{}'", here, dir_);
  if (std::system(make.c_str()) != 0) Fail("make_certs.sh failed (is openssl installed?)");

  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) Fail("pipe");
  const std::string script = here + "/fake_q37.py";
  pid_ = ::fork();
  if (pid_ < 0) Fail("fork");
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    const char* argv[] = {"python3", script.c_str(), "--certs", dir_.c_str(), nullptr};
    ::execvp("python3", const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // The fake ends when this end closes, however this process ends.
  stdin_fd_ = in[1];

  std::string line;
  pollfd p{out[0], POLLIN, 0};
  while (line.find('\n') == std::string::npos) {
    if (::poll(&p, 1, 20000) <= 0) Fail("no admin port announced within 20 s");
    char buf[256];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) Fail("the fake exited before announcing its admin port");
    line.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  admin_port_ = nlohmann::json::parse(line.substr(0, line.find('\n'))).at("admin_port").get<int>();
}

nlohmann::json FakeQ37::Admin(std::string_view method, std::string_view path,
                              const nlohmann::json& body) {
  const std::string answer =
      HttpExchange(admin_port_, method, path, body.is_null() ? "" : body.dump());
  const auto head_end = answer.find("\r\n\r\n");
  if (head_end == std::string::npos) Fail(fmt::format("no answer to {} {}", method, path));
  if (answer.compare(0, 12, "HTTP/1.0 200") != 0 && answer.compare(0, 12, "HTTP/1.1 200") != 0) {
    Fail(fmt::format("{} {} answered {}", method, path, answer));
  }
  return nlohmann::json::parse(answer.substr(head_end + 4));
}

int FakeQ37::AddServer(std::string_view hostid, Tls tls, std::string_view bind) {
  return Admin("POST", "/servers", {{"hostid", hostid}, {"tls", TlsName(tls)}, {"bind", bind}})
      .at("port")
      .get<int>();
}

int FakeQ37::AddProxy(Tls tls, std::string_view header) {
  nlohmann::json body = {{"tls", TlsName(tls)}, {"header", nullptr}};
  if (!header.empty()) body["header"] = header;
  return Admin("POST", "/proxies", body).at("port").get<int>();
}

void FakeQ37::Close(int port) { Admin("POST", fmt::format("/listeners/{}/close", port)); }

void FakeQ37::SetTransfers(std::string_view hostid, const nlohmann::json& transfers) {
  Admin("PUT", fmt::format("/hosts/{}/transfers", hostid), transfers);
}

nlohmann::json FakeQ37::Transfers(std::string_view hostid) {
  return Admin("GET", fmt::format("/hosts/{}/transfers", hostid));
}

void FakeQ37::SetFault(std::string_view hostid, const nlohmann::json& fault) {
  Admin("PUT", fmt::format("/hosts/{}/fault", hostid), fault);
}

void FakeQ37::ClearFault(std::string_view hostid) {
  Admin("DELETE", fmt::format("/hosts/{}/fault", hostid));
}

void FakeQ37::SetAuth(std::string_view key_file, const nlohmann::json& users) {
  nlohmann::json body = {{"key_file", nullptr}, {"users", users}};
  if (!key_file.empty()) body["key_file"] = key_file;
  Admin("PUT", "/auth", body);
}

nlohmann::json FakeQ37::Journal() { return Admin("GET", "/journal"); }

void FakeQ37::ClearJournal() { Admin("DELETE", "/journal"); }

std::string FakeQ37::WriteFile(std::string_view name, std::string_view content) const {
  const std::string path = dir_ + "/" + std::string(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) Fail("cannot write " + path);
  return path;
}

std::string JournalHeader(const nlohmann::json& entry, std::string_view name) {
  for (const auto& h : entry.at("headers")) {
    const std::string key = h.at(0).get<std::string>();
    if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0) {
      return h.at(1).get<std::string>();
    }
  }
  return "";
}

}  // namespace pm::testing
