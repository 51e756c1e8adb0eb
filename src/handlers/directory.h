// The LDAP directories users log in against: a client of one directory
// (LDAP version 3 over plain TCP, referrals not chased, aliases never
// dereferenced) and the directory half of a login, GetUserFromLdap.
//
// Passwords given to Bind never reach an error text or a log line.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/ldap.h"
#include "model/user.h"
#include "utils/result.h"

struct ldap;

namespace pm::handlers {

inline constexpr std::chrono::seconds kDirectoryConnectTimeout{60};

// `value` as an RFC 4515 filter value: "*", "(", ")", "\", NUL and the
// bytes of non-ASCII characters written as a backslash and two upper-case
// hexadecimal digits.
std::string EscapeFilterValue(std::string_view value);

struct DirectoryEntry {
  std::string dn;
  // The requested attributes the entry has, with all their values.
  std::vector<std::pair<std::string, std::vector<std::string>>> attributes;

  // The first value of the attribute (names compared without case); "" when
  // the entry has none.
  std::string FirstValue(std::string_view name) const;
};

struct DirectorySearch {
  std::string base;
  std::string filter;
  std::vector<std::string> attributes;
  int size_limit = 3000;
  std::chrono::seconds time_limit{3000};
};

// One open connection to a directory, closed when destroyed. Used by one
// thread at a time.
class DirectoryConnection {
 public:
  // Connects to host:port within `timeout`; the error names the address.
  // A host that is not a plain name or IP address is refused unconnected.
  static utils::Result<std::unique_ptr<DirectoryConnection>> Open(
      std::string_view host, std::int32_t port,
      std::chrono::seconds timeout = kDirectoryConnectTimeout);

  DirectoryConnection(const DirectoryConnection&) = delete;
  DirectoryConnection& operator=(const DirectoryConnection&) = delete;
  ~DirectoryConnection();

  // A simple bind. An empty password is refused without asking the server,
  // which would take it for an anonymous bind.
  utils::Status Bind(std::string_view dn, std::string_view password);
  // Every entry found (search references are dropped); a search that the
  // server ends with an error, a size limit exceeded included, is an error.
  utils::Result<std::vector<DirectoryEntry>> Search(const DirectorySearch& search);

 private:
  explicit DirectoryConnection(::ldap* ld) : ld_(ld) {}
  utils::Error LdapError(std::string_view what, int code) const;

  ::ldap* ld_;
};

// Looks `login` up in `source` and checks `password` by binding as the
// entry found: the user (login as given, the first values of the source's
// first and last name attributes, Source = the source's id), no user when
// the directory has no entry for the login, or the error (connection, the
// reader's bind or password, the search, several entries, the user's
// bind). Logs "Connect to host:port ..." at DEBUG on the logger "ldap".
utils::Result<std::optional<model::User>> GetUserFromLdap(
    const model::Ldap& source, std::string_view login, std::string_view password,
    std::chrono::seconds connect_timeout = kDirectoryConnectTimeout);

}  // namespace pm::handlers
