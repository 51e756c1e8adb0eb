// The throwaway slapd that scripts/test starts, loaded from
// tests/support/ldap/directory.ldif and shared read-only by every test.
#pragma once

#include <cstdint>
#include <string>

#include "utils/result.h"

namespace pm::testing {

struct DirectoryServer {
  std::string host;
  std::int32_t port = 0;
  std::string log_path;  // slapd's log at level stats
};

// Where it listens; an error naming scripts/test when it is not running.
utils::Result<DirectoryServer> TestDirectory();

// Entries of directory.ldif.
inline constexpr const char* kDirectoryReaderDn = "cn=reader,ou=system,dc=plovo,dc=test";
inline constexpr const char* kDirectoryReaderPassword = "reader-secret";
inline constexpr const char* kDirectoryPeople = "ou=people,dc=plovo,dc=test";
inline constexpr const char* kDirectoryPartners = "ou=partners,dc=plovo,dc=test";
inline constexpr const char* kDirectoryOpen =
    "ou=open,dc=plovo,dc=test";  // readable without a bind

// A local port nothing listens on.
std::int32_t ClosedPort();

// Everything slapd logged so far.
std::string DirectoryLog();

}  // namespace pm::testing
