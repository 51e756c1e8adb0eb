// Timestamps as PostgreSQL writes them.
#include <charconv>
#include <string>

#include "db/field.h"

namespace pm::db {

using utils::Error;

// Reads from left to right. Date, time, fraction and offset sit at positions counted from the
// first dash and from pos, and a text left over at the end is an error.
utils::Result<utils::Time> ParseSqlTimestamp(std::string_view s) {
  // "YYYY-MM-DD HH:MM:SS[.ffffff][+HH[:MM[:SS]]][ BC]"
  const std::string_view orig = s;
  // Keeps the whole input for the message, because s loses its BC suffix below.
  auto bad = [orig] { return Error("cannot parse timestamp \"" + std::string(orig) + "\""); };
  bool bc = false;
  if (s.size() > 3 && s.substr(s.size() - 3) == " BC") {
    bc = true;
    s.remove_suffix(3);
  }
  // The year may have more than four digits, so its dash is searched for. A leading minus puts the
  // dash at 0 and is refused.
  std::size_t dash = s.find('-');
  if (dash == std::string_view::npos || dash < 4) return bad();
  utils::Civil c;
  std::int64_t year = 0;
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Succeeds only if exactly n characters form the number. from_chars accepts a minus, so "-5"
  // passes as -5, which is why the lower bounds are tested later.
  auto num = [&](std::size_t pos, std::size_t n, auto& out) {
    if (pos + n > s.size()) return false;
    auto [p, ec] = std::from_chars(s.data() + pos, s.data() + pos + n, out);
    return ec == std::errc() && p == s.data() + pos + n;
  };
  // In 2023-11-14 dash is 4: the month starts at 5, the second dash is at 7, the day starts at 8,
  // and the date ends at 10.
  if (!num(0, dash, year) || !num(dash + 1, 2, month) || s.size() < dash + 6 ||
      s[dash + 3] != '-' || !num(dash + 4, 2, day)) {
    return bad();
  }
  std::size_t pos = dash + 6;
  // The time may be missing; a date alone means midnight.
  if (pos < s.size()) {
    if (s[pos] != ' ' && s[pos] != 'T') return bad();
    if (!num(pos + 1, 2, hour) || s.size() < pos + 9 || s[pos + 3] != ':' ||
        !num(pos + 4, 2, minute) || s[pos + 6] != ':' || !num(pos + 7, 2, second)) {
      return bad();
    }
    pos += 9;
  }
  int nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    int digits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits after the ninth are skipped, not rounded. A fraction of .5 gives 5, then eight
      // multiplications by ten make 500000000.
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
  // There is no year 0 in the text form, so 1 BC becomes 0 and 5 BC becomes -4; both are leap
  // years under the usual rule.
  const std::int64_t civil_year = bc ? 1 - year : year;
  const bool leap = civil_year % 4 == 0 && (civil_year % 100 != 0 || civil_year % 400 == 0);
  // The month is tested before it indexes kDays, and the order of the conditions keeps that index
  // in range.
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
  if (pos == s.size()) return utils::Time::FromCivil(c, utils::Zone::kUTC);
  if (s[pos] != '+' && s[pos] != '-') return bad();
  // The sign covers the whole offset: -03:30 gives -(10800 + 1800), or -12600 seconds.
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
  return utils::Time::FromCivil(c, utils::Zone::kFixed, sign * (oh * 3600 + om * 60 + os));
}

}  // namespace pm::db
