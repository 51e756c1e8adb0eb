/*
 * Splits URL text into its parts, and encodes and decodes percent escapes. ParseUrl cuts the
 * fragment and then the query off the end, next takes the scheme and authority from the front, and
 * leaves the rest as the path. Each part is checked against its own set of characters before it is
 * stored. User information is decoded while parsing, whereas path, query and fragment stay as
 * written and the query is decoded when Query is called. A Url owns copies of its text, so it does
 * not depend on the input staying alive.
 */
#include "utils/url.h"

#include <arpa/inet.h>
#include <fmt/format.h>

namespace pm::utils {
namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsUnreserved(char c) {
  return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool IsSubDelim(char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

// A character for an error text: itself when printable, else its code.
std::string CharText(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7f ? fmt::format("'{}'", c) : fmt::format("0x{:02x}", u);
}

// Expects a character that IsHex has accepted; anything else would give a meaningless number.
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Checks that every character of `text` is allowed by `allowed` or is part
// of a well-formed percent escape.
template <class Allowed>
Status CheckChars(std::string_view text, std::string_view what, Allowed allowed) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: for "h%4" the escape starts at 1, and 1 + 2 reaches
      // the size of 3, so it is refused.
      if (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2])) {
        return Error(fmt::format("invalid percent escape in {}", what));
      }
      i += 2;
    } else if (!allowed(c)) {
      return Error(fmt::format("invalid character {} in {}", CharText(c), what));
    }
  }
  return Ok();
}

// The characters of a path segment. Callers add "/" for paths, and "/" and "?" for queries and
// fragments.
bool IsPchar(char c) { return IsUnreserved(c) || IsSubDelim(c) || c == ':' || c == '@'; }

// Handles a bracketed IP literal or a plain name first, leaving in `rest` either nothing or a
// colon and the port. Brackets are needed for IPv6 because its own colons would otherwise look
// like the start of a port.
Status ParseHost(std::string_view hostport, Url& url) {
  url.host_port = std::string(hostport);
  std::string_view rest;
  if (!hostport.empty() && hostport.front() == '[') {
    const auto close = hostport.find(']');
    if (close == std::string_view::npos) return Error("missing ']' in host");
    const std::string_view literal = hostport.substr(1, close - 1);
    if (!literal.empty() && (literal.front() == 'v' || literal.front() == 'V')) {
      const auto dot = literal.find('.');
      // The form is "v", at least one hexadecimal digit, a dot and at least one more character.
      // Without a dot `ok` is false at once, which keeps both loops from running with a
      // meaningless `dot`.
      bool ok = dot != std::string_view::npos && dot > 1 && dot + 1 < literal.size();
      for (std::size_t i = 1; ok && i < dot; ++i) ok = IsHex(literal[i]);
      for (std::size_t i = dot + 1; ok && i < literal.size(); ++i) {
        ok = IsUnreserved(literal[i]) || IsSubDelim(literal[i]) || literal[i] == ':';
      }
      if (!ok) return Error(fmt::format("invalid IP literal '{}' in host", literal));
    } else {
      in6_addr addr;
      const std::string text(literal);
      // inet_pton stops at the first NUL, so "::13" followed by NUL bytes would pass as "::13"
      // while the stored host held more. Checking the characters first prevents that, and also
      // refuses zone suffixes with "%".
      const bool plain = text.find_first_not_of("0123456789abcdefABCDEF:.") == std::string::npos;
      if (!plain || inet_pton(AF_INET6, text.c_str(), &addr) != 1) {
        return Error(fmt::format("invalid IPv6 address '{}' in host", literal));
      }
    }
    url.hostname = std::string(literal);
    rest = hostport.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return Error("unexpected text after ']' in host");
  } else {
    // The first colon ends the name. A second one lands in the port and fails there as a
    // non-digit.
    const auto colon = hostport.find(':');
    const std::string_view name = hostport.substr(0, colon);
    PM_TRY(CheckChars(name, "host", [](char c) { return IsUnreserved(c) || IsSubDelim(c); }));
    url.hostname = std::string(name);
    if (colon != std::string_view::npos) rest = hostport.substr(colon);
  }
  if (rest.empty()) return Ok();
  const std::string_view port = rest.substr(1);
  // At most five digits keeps `value` at 99999 or less, so the sum below cannot overflow. An empty
  // port, as in "host:", is accepted and stored as empty.
  if (port.size() > 5) return Error(fmt::format("invalid port '{}'", port));
  int value = 0;
  for (char c : port) {
    if (!IsDigit(c)) return Error(fmt::format("invalid port '{}'", port));
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return Error(fmt::format("invalid port '{}'", port));
  url.port = std::string(port);
  return Ok();
}

Status ParseAuthority(std::string_view authority, Url& url) {
  url.has_authority = true;
  // Splits at the first "@". Another one stays in the host part, where it is not an allowed
  // character, so "a@b@c" is refused.
  const auto at = authority.find('@');
  if (at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    PM_TRY(CheckChars(userinfo, "user information",
                      [](char c) { return IsUnreserved(c) || IsSubDelim(c) || c == ':'; }));
    url.has_user = true;
    // The split comes before decoding, so an escaped colon cannot move it: "adm%40in:p%3Ass:w"
    // gives user "adm@in" and password "p:ss:w".
    const auto colon = userinfo.find(':');
    PM_TRY_ASSIGN(url.user, PercentDecode(userinfo.substr(0, colon)));
    if (colon != std::string_view::npos) {
      url.has_password = true;
      PM_TRY_ASSIGN(url.password, PercentDecode(userinfo.substr(colon + 1)));
    }
    authority = authority.substr(at + 1);
  }
  return ParseHost(authority, url);
}

}  // namespace

Result<std::string> PercentDecode(std::string_view text, bool plus_is_blank) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2])) {
        return Error(fmt::format("invalid percent escape in '{}'", text));
      }
      // "%2F" gives 2 * 16 + 15 = 47, a slash. The result is not scanned again, so "%2541" becomes
      // "%41" and not "A". Any byte can come out, NUL included.
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else if (c == '+' && plus_is_blank) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

Result<Url> ParseUrl(std::string_view text) {
  Url url;
  std::string_view rest = text;

  // The fragment goes first because it may hold "?", "/" and ":", which would mislead the later
  // searches. A second "#" ends up inside it and is refused.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    const std::string_view fragment = rest.substr(hash + 1);
    PM_TRY(CheckChars(fragment, "fragment",
                      [](char c) { return IsPchar(c) || c == '/' || c == '?'; }));
    url.has_fragment = true;
    url.fragment = std::string(fragment);
    rest = rest.substr(0, hash);
  }
  // Removed before the scheme and host are looked for, so that the colon in "?proxy=p:3128" is not
  // taken for one of theirs.
  if (const auto q = rest.find('?'); q != std::string_view::npos) {
    const std::string_view query = rest.substr(q + 1);
    PM_TRY(CheckChars(query, "query", [](char c) { return IsPchar(c) || c == '/' || c == '?'; }));
    url.has_query = true;
    url.raw_query = std::string(query);
    rest = rest.substr(0, q);
  }

  const auto delim = rest.find_first_of(":/");
  if (delim != std::string_view::npos && rest[delim] == ':') {
    const std::string_view scheme = rest.substr(0, delim);
    if (scheme.empty() || !IsAlpha(scheme.front())) {
      return Error("missing scheme or first path segment holding a colon");
    }
    for (char c : scheme) {
      if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') {
        return Error(fmt::format("invalid character {} in scheme", CharText(c)));
      }
    }
    url.scheme = std::string(scheme);
    rest = rest.substr(delim + 1);
  }

  if (rest.starts_with("//")) {
    rest = rest.substr(2);
    const auto slash = rest.find('/');
    PM_TRY(ParseAuthority(rest.substr(0, slash), url));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  PM_TRY(CheckChars(rest, "path", [](char c) { return IsPchar(c) || c == '/'; }));
  url.path = std::string(rest);
  return url;
}

std::string PercentEncode(std::string_view text, std::string_view kept) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Bytes are taken as unsigned so that the shift below yields an index from 0 to 15: 0xC3 gives
  // 12 and 3, written "%C3". A "%" is encoded as well unless `kept` holds it, so encoding twice
  // changes the text twice.
  for (unsigned char ch : text) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
        kept.find(static_cast<char>(ch)) != std::string_view::npos) {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      out += kHex[ch >> 4];
      out += kHex[ch & 15];
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> Url::Query() const {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string_view rest = raw_query;
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    // Skips the gaps that "&&" or a leading "&" leaves. A pair such as "=v" is not empty and is
    // kept with an empty name.
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    // Names and values are decoded only after the split, so "%26" and "%3D" become data and do not
    // act as separators.
    auto name = PercentDecode(pair.substr(0, eq), true);
    auto value = PercentDecode(eq == std::string_view::npos ? "" : pair.substr(eq + 1), true);
    // A pair with a malformed escape is dropped without an error. ParseUrl refuses such queries,
    // so this matters only when raw_query was set by other means.
    if (name.ok() && value.ok()) pairs.emplace_back(std::move(*name), std::move(*value));
  }
  return pairs;
}

std::optional<std::string> Url::QueryValue(std::string_view name) const {
  // Decodes the whole query on every call, so a caller that needs many values does better with one
  // call to Query. The value is moved out of that temporary list, not out of the Url. A name
  // present without a value gives an empty string, not nullopt.
  for (auto& [key, value] : Query()) {
    if (key == name) return std::move(value);
  }
  return std::nullopt;
}

}  // namespace pm::utils
