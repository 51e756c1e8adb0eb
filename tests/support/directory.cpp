/*
 * Finds the tests' LDAP server through three environment variables and reads its log from the path
 * that one of them gives. DirectoryLog goes through TestDirectory for that path, while ClosedPort
 * needs no server at all.
 */
#include "tests/support/directory.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "utils/file.h"

namespace pm::testing {

utils::Result<DirectoryServer> TestDirectory() {
  const char* host = std::getenv("PM_TEST_LDAPHOST");
  const char* port = std::getenv("PM_TEST_LDAPPORT");
  const char* log = std::getenv("PM_TEST_LDAPLOG");
  if (!host || !port || !log) {
    return utils::Error(
        "PM_TEST_LDAPHOST, PM_TEST_LDAPPORT and PM_TEST_LDAPLOG are not set: run the tests "
        "through scripts/test, which starts the slapd they need");
  }
  return DirectoryServer{host, std::atoi(port), log};
}

std::int32_t ClosedPort() {
  // Bound and closed again: nothing listens there until somebody else binds it.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port makes bind choose a free one; getsockname then tells which it was.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The answer when bind or getsockname fails.
  std::int32_t port = 1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

std::string DirectoryLog() {
  auto server = TestDirectory();
  // Missing settings and an unreadable log both give "", the same as a log with nothing in it.
  if (!server.ok()) return {};
  auto text = utils::ReadFile(server->log_path);
  return text.ok() ? *text : std::string();
}

}  // namespace pm::testing
