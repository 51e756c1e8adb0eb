/*
 * Gives endpoints their view of a request: headers, cookies, form and query values, path variables
 * and the request's transaction. Context parses the query string once, at construction, and the
 * typed getters of QueryString build on Get, so an absent parameter reaches the parsers as an
 * empty text. Parse failures come back as errors in the Result, and InternalError turns such an
 * error into a 500 answer.
 */
#include "handlers/context.h"

#include <fmt/format.h>

#include <limits>

#include "utils/strings.h"
#include "utils/url.h"

namespace pm::handlers {

using utils::Error;

// The returned view points into `headers` and is valid only while that list is unchanged.
std::optional<std::string_view> FindHeader(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (utils::EqualFold(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Go's %q of a text: quoted, with quotes, backslashes and control bytes
// escaped.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  // Read as unsigned so that bytes from 0x80 up, as in UTF-8 text, are not negative and mistaken
  // for control bytes.
  for (unsigned char ch : s) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch < 0x20 || ch == 0x7f) {
      out += fmt::format("\\x{:02x}", ch);
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out + "\"";
}

}  // namespace

std::optional<std::string> Request::Cookie(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (!utils::EqualFold(key, "Cookie")) continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      const auto semi = rest.find(';');
      std::string_view part = Trim(rest.substr(0, semi));
      // Advances before the checks below, so that `continue` moves on to the next part. For "a=1;
      // b=2" the first pass takes "a=1" and leaves " b=2"; without a further semicolon the rest
      // becomes empty and the loop ends.
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      const auto eq = part.find('=');
      if (eq == std::string_view::npos || Trim(part.substr(0, eq)) != name) continue;
      std::string_view v = Trim(part.substr(eq + 1));
      // Strips one pair of surrounding quotes; the size test keeps a lone quote from counting as
      // both ends.
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      return std::string(v);
    }
  }
  return std::nullopt;
}

std::string Request::FormValue(std::string_view name) const {
  if (method == "POST" || method == "PUT" || method == "PATCH") {
    const auto type = Header("Content-Type");
    // Parameters after the semicolon are cut off, so "application/x-www-form-urlencoded;
    // charset=utf-8" still matches.
    if (type && utils::AsciiLower(Trim(type->substr(0, type->find(';')))) ==
                    "application/x-www-form-urlencoded") {
      utils::Url form;
      // A form body has the syntax of a query string, so the URL parser decodes it.
      form.raw_query = body;
      if (auto v = form.QueryValue(name)) return *v;
    }
  }
  return QueryString(raw_query).Get(name);
}

QueryString::QueryString(std::string_view raw_query) {
  utils::Url url;
  url.raw_query = std::string(raw_query);
  // Repeated names collect in one list in the order received: "a=1&b=2&a=3" gives a: {1, 3} and b:
  // {2}.
  for (auto& [name, value] : url.Query()) values_[std::move(name)].push_back(std::move(value));
}

std::string QueryString::Get(std::string_view name) const {
  auto it = values_.find(name);
  return it == values_.end() || it->second.empty() ? std::string() : it->second.front();
}

const std::vector<std::string>& QueryString::All(std::string_view name) const {
  // Static, so the reference returned for an absent name stays valid after the call.
  static const std::vector<std::string> kNone;
  auto it = values_.find(name);
  return it == values_.end() ? kNone : it->second;
}

utils::Result<std::int64_t> ParseInt(std::string_view text, int base, int bits) {
  const std::string fn = "strconv.ParseInt";
  auto syntax = [&] {
    return Error(fmt::format("{}: parsing {}: invalid syntax", fn, Quote(text)));
  };
  if (base < 2 || base > 36 || bits < 1 || bits > 64) {
    return Error(fmt::format("{}: parsing {}: invalid base or bit size", fn, Quote(text)));
  }
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return syntax();
  // The largest magnitude allowed, one more for negative numbers: with 8 bits, 127 for positive
  // and 128 for negative. The 128-bit type holds 2^63 and leaves room for the multiplication
  // below.
  const unsigned __int128 limit =
      (static_cast<unsigned __int128>(1) << (bits - 1)) - (negative ? 0 : 1);
  unsigned __int128 n = 0;
  bool overflow = false;
  for (char ch : s) {
    int digit;
    if (ch >= '0' && ch <= '9')
      digit = ch - '0';
    else if (ch >= 'a' && ch <= 'z')
      digit = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'Z')
      digit = ch - 'A' + 10;
    else
      return syntax();
    if (digit >= base) return syntax();
    // After an overflow the digits are still checked but no longer added, so n cannot wrap and a
    // bad character later in the text is reported as a syntax error rather than a range error.
    if (!overflow) {
      n = n * base + digit;
      if (n > limit) overflow = true;
    }
  }
  if (overflow) return Error(fmt::format("{}: parsing {}: value out of range", fn, Quote(text)));
  // A magnitude of 2^63 does not fit in int64_t before negation, so the minimum is returned
  // directly.
  if (negative)
    return n == (static_cast<unsigned __int128>(1) << 63) ? std::numeric_limits<std::int64_t>::min()
                                                          : -static_cast<std::int64_t>(n);
  return static_cast<std::int64_t>(n);
}

utils::Result<std::int64_t> QueryString::GetInt(std::string_view name, int base, int bits) const {
  return ParseInt(Get(name), base, bits);
}

utils::Result<utils::Time> QueryString::GetDate(std::string_view name,
                                                std::string_view layout) const {
  const std::string value = Get(name);
  if (layout == "2006-01-02T15:04:05Z07:00" || layout == "2006-01-02T15:04:05.999999999Z07:00") {
    return utils::Time::ParseRFC3339(value);
  }
  if (layout == "2006-01-02") {
    // A bare date is completed to midnight UTC: "2024-03-05" is parsed as "2024-03-05T00:00:00Z".
    auto t = utils::Time::ParseRFC3339(value + "T00:00:00Z");
    // The parser's own error is replaced so that the message quotes the value as sent, without the
    // added time.
    if (!t.ok())
      return Error(fmt::format("parsing time {} as {}: cannot parse", Quote(value), Quote(layout)));
    return t;
  }
  return Error(fmt::format("parsing time {}: unsupported layout {}", Quote(value), Quote(layout)));
}

utils::Result<utils::Time> QueryString::GetRfcDate(std::string_view name) const {
  return utils::Time::ParseRFC3339(Get(name));
}

utils::Status Transaction::Commit() {
  // Set before the outcome is known, so the road leaves the transaction alone even when the commit
  // fails.
  IsDone = true;
  if (!tx_) return Error("sql: transaction has already been committed or rolled back");
  return tx_->Commit();
}

utils::Status Transaction::Rollback() {
  IsDone = true;
  // Having nothing to roll back is a success here, whereas Commit without a transaction is an
  // error.
  if (!tx_ || tx_->done()) return {};
  return tx_->Rollback();
}

// Keeps references to the request and to what `env` points at, so these must outlive the Context.
// The db, config and clock pointers are dereferenced here and must not be null; road_slots may be
// null and is not owned.
Context::Context(Request& req, const Env& env, std::map<std::string, std::string> vars)
    : request(req),
      log(logging::GetLogger("server")),
      Db(*env.db),
      Timer(*env.clock),
      Vars(std::move(vars)),
      Qs(req.raw_query),
      Session(*env.clock),
      config(*env.config),
      clock(*env.clock),
      road_slots(env.road_slots.get()) {}

std::string Context::Var(std::string_view name) const {
  auto it = Vars.find(std::string(name));
  return it == Vars.end() ? std::string() : it->second;
}

Result InternalError(std::string_view text) { return Result{std::string(text), 500, {}}; }
Result InternalError(const utils::Error& error) { return InternalError(error.message()); }

}  // namespace pm::handlers
