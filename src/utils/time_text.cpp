// The text forms of times that other systems write: PostgreSQL's
// timestamps, HTTP dates, and the dump's local stamp.
#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "utils/time.h"

namespace pm::utils {
namespace {

// Starts at Thursday because the index is the number of days since 1970-01-01 modulo 7, and that
// day was a Thursday.
constexpr std::array<std::string_view, 7> kDays = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Division that rounds down instead of toward zero. For -1 and 86400 the plain quotient is 0, and
// the nonzero remainder with differing signs lowers it to -1, the day before the epoch.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

}  // namespace

// Reads from left to right with `pos` at the next unread character, after taking a BC suffix off
// the end. Range checks come before the civil time is built, and the offset is read last.
Result<Time> Time::ParseSql(std::string_view s) {
  // "YYYY-MM-DD HH:MM:SS[.ffffff][+HH[:MM[:SS]]][ BC]"
  const std::string_view orig = s;
  auto bad = [orig] { return Error("cannot parse timestamp \"" + std::string(orig) + "\""); };
  bool bc = false;
  if (s.size() > 3 && s.substr(s.size() - 3) == " BC") {
    bc = true;
    s.remove_suffix(3);
  }
  // The year may have more than four digits, so the first dash marks its end and the later fields
  // are placed relative to it. A leading minus puts the dash at 0 and is refused.
  std::size_t dash = s.find('-');
  if (dash == std::string_view::npos || dash < 4) return bad();
  Civil c;
  std::int64_t year = 0;
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Reads exactly `n` characters as a number, and fails when the text is too short or a character
  // is left over. from_chars takes a minus sign, so "-5" passes here as a two-character field; the
  // checks for values below zero further down catch that.
  auto num = [&](std::size_t pos, std::size_t n, auto& out) {
    if (pos + n > s.size()) return false;
    auto [p, ec] = std::from_chars(s.data() + pos, s.data() + pos + n, out);
    return ec == std::errc() && p == s.data() + pos + n;
  };
  if (!num(0, dash, year) || !num(dash + 1, 2, month) || s.size() < dash + 6 ||
      s[dash + 3] != '-' || !num(dash + 4, 2, day)) {
    return bad();
  }
  std::size_t pos = dash + 6;
  // A date alone is accepted and means midnight.
  if (pos < s.size()) {
    if (s[pos] != ' ' && s[pos] != 'T') return bad();
    if (!num(pos + 1, 2, hour) || s.size() < pos + 9 || s[pos + 3] != ':' ||
        !num(pos + 4, 2, minute) || s[pos + 6] != ':' || !num(pos + 7, 2, second)) {
      return bad();
    }
    pos += 9;
  }
  // The fraction is scaled to nine digits: ".123456" gives 123456 after six digits, then three
  // multiplications by ten make 123456000. Digits past the ninth are skipped, which also keeps the
  // int from overflowing.
  int nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    int digits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (digits < 9) {
        nanos = nanos * 10 + (s[pos] - '0');
        ++digits;
      }
      ++pos;
    }
    while (digits++ < 9) nanos *= 10;
  }
  // What PostgreSQL writes, and nothing that would be normalised into
  // another time (a month 00, a 31 February, an hour 25).
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // There is no year 0 between 1 BC and AD 1, so 1 BC becomes 0 and 2 BC becomes -1. The leap rule
  // needs this number: 1 BC counts as a leap year.
  const std::int64_t civil_year = bc ? 1 - year : year;
  const bool leap = civil_year % 4 == 0 && (civil_year % 100 != 0 || civil_year % 400 == 0);
  // The month is tested before it is used as an index into the table of month lengths. That table
  // allows 29 days in February, so the leap test must follow separately.
  if (year < 1 || year > 999999 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
      (month == 2 && day == 29 && !leap) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59) {
    return bad();
  }
  c.year = civil_year;
  c.month = month;
  c.day = day;
  c.hour = hour;
  c.minute = minute;
  c.second = second;
  c.nanosecond = nanos;
  // Text without an offset is taken as UTC.
  if (pos == s.size()) return FromCivil(c, Zone::kUTC);
  if (s[pos] != '+' && s[pos] != '-') return bad();
  const int sign = s[pos] == '-' ? -1 : 1;
  int oh = 0, om = 0, os = 0;
  if (!num(pos + 1, 2, oh)) return bad();
  pos += 3;
  if (pos < s.size()) {
    if (s[pos] != ':' || !num(pos + 1, 2, om)) return bad();
    pos += 3;
  }
  if (pos < s.size()) {
    if (s[pos] != ':' || !num(pos + 1, 2, os)) return bad();
    pos += 3;
  }
  if (pos != s.size() || oh < 0 || oh > 23 || om < 0 || om > 59 || os < 0 || os > 59) return bad();
  // The sign covers the whole offset: "-03:30" is -(3 * 3600 + 30 * 60) = -12600 seconds.
  return FromCivil(c, Zone::kFixed, sign * (oh * 3600 + om * 60 + os));
}

std::string Time::HttpDate() const {
  const Civil c = UTC().civil();
  const std::int64_t days = FloorDiv(Unix(), 86400);  // 1970-01-01 was a Thursday
  // The remainder of a negative day count is negative or zero, so 7 is added before the second
  // modulo. Day -1 gives 6, a Wednesday.
  const auto weekday = static_cast<std::size_t>(((days % 7) + 7) % 7);
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[weekday], c.day,
                     kMonths[static_cast<std::size_t>(c.month - 1)], c.year, c.hour, c.minute,
                     c.second);
}

std::optional<Time> Time::ParseHttpDate(std::string_view text) {
  // IMF-fixdate, then the obsolete RFC 850 and asctime forms.
  const std::string s(text);
  char day[4] = {}, month[4] = {};
  Civil c;
  int year = 0, dom = 0, hh = 0, mm = 0, ss = 0, used = 0;
  bool ok = false;
  // The forms are tried in turn, and a count of 7 means that every field was filled. The count
  // does not cover the closing GMT; `used` is set only once that has matched too.
  if (std::sscanf(s.c_str(), "%3[A-Za-z], %2d %3s %4d %2d:%2d:%2d GMT%n", day, &dom, month, &year,
                  &hh, &mm, &ss, &used) == 7) {
    ok = true;
  } else if (std::sscanf(s.c_str(), "%*[A-Za-z], %2d-%3s-%2d %2d:%2d:%2d GMT%n", &dom, month, &year,
                         &hh, &mm, &ss, &used) == 6) {
    // Two-digit years below 70 belong to the 2000s, the others to the 1900s: 18 is 2018 and 94 is
    // 1994.
    year += year < 70 ? 2000 : 1900;
    ok = true;
  } else if (std::sscanf(s.c_str(), "%3[A-Za-z] %3s %d %2d:%2d:%2d %4d%n", day, month, &dom, &hh,
                         &mm, &ss, &year, &used) == 7) {
    ok = true;
  }
  // `used` stays 0 when GMT is absent and falls short when text follows it, so both cases fail
  // here.
  if (!ok || static_cast<size_t>(used) != s.size()) return std::nullopt;
  int m = 0;
  while (m < 12 && kMonths[static_cast<size_t>(m)] != month) ++m;
  // `m` is 12 when no month name matched. Second 60 is let through for leap seconds.
  if (m == 12 || dom < 1 || dom > 31 || hh > 23 || mm > 59 || ss > 60) return std::nullopt;
  c.year = year;
  c.month = m + 1;
  c.day = dom;
  c.hour = hh;
  c.minute = mm;
  c.second = ss;
  return FromCivil(c, Zone::kUTC);
}

// Uses the zone of the process as localtime_r sees it, not the zone held by this time. The
// fraction is cut to microseconds, not rounded.
std::string Time::LocalZoneStamp() const {
  const auto secs = static_cast<std::time_t>(Unix());
  std::tm tm{};
  localtime_r(&secs, &tm);
  char head[32], zone[64];
  std::strftime(head, sizeof head, "%Y-%m-%d %H:%M:%S", &tm);
  std::strftime(zone, sizeof zone, "%z %Z", &tm);
  return fmt::format("{}.{:06d} {}", head, Nanosecond() / 1000, zone);
}

}  // namespace pm::utils
