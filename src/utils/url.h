// URLs as RFC 3986 writes them: scheme, authority (user information, host,
// port), path, query and fragment.
//
// Parsing checks every character against the grammar, so a parsed URL holds
// no white space, control character or stray delimiter: its host, port and
// decoded user information can go into a request line or a header as they
// are (decoded query values and user information may still hold any byte).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/result.h"

namespace pm::utils {

struct Url {
  std::string scheme;  // as written; empty for a relative reference
  bool has_authority = false;
  bool has_user = false;      // user information was written ("user@")
  std::string user;           // percent-decoded
  bool has_password = false;  // "user:password@"
  std::string password;       // percent-decoded
  std::string host_port;      // host and port as written: "a.example:8443", "[::1]:443"
  std::string hostname;       // the host without brackets or port: "::1"
  std::string port;           // the port's digits, empty when none is written
  std::string path;           // as written, still percent-encoded
  bool has_query = false;
  std::string raw_query;  // after "?", as written
  bool has_fragment = false;
  std::string fragment;  // as written

  // Query pairs in order, names and values percent-decoded, "+" read as a
  // blank; a pair without "=" has an empty value.
  std::vector<std::pair<std::string, std::string>> Query() const;
  // The first value of `name`, or nothing when the query lacks it.
  std::optional<std::string> QueryValue(std::string_view name) const;
};

// Parses an absolute URL or a relative reference. Fails on a character that
// the grammar does not allow where it stands, a malformed percent escape, a
// malformed IP literal or a port that is not a number up to 65535.
Result<Url> ParseUrl(std::string_view text);

// `text` with every byte but ASCII letters, digits and those of `kept`
// written as %XX (upper-case hexadecimal).
std::string PercentEncode(std::string_view text, std::string_view kept);

// What a URL path holds as it stands: RFC 3986 "pchar" and "/".
inline constexpr std::string_view kPathChars = "-._~!$&'()*+,;=:@/";

// Decodes %XX escapes (and "+" as a blank when `plus_is_blank`).
Result<std::string> PercentDecode(std::string_view text, bool plus_is_blank = false);

}  // namespace pm::utils
