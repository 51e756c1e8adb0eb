/*
 * Implements time values, their calendar arithmetic and text forms, and durations. A Time keeps
 * UTC seconds, nanoseconds and the offset of its zone; the formatters here go through civil(),
 * which adds the offset and splits the sum into fields, and FromCivil goes the opposite way. The
 * nanoseconds stay within 0..999999999 even before 1970, so a carry goes into the seconds by floor
 * division. A local time holds the offset valid at its own instant, which is why Add and Truncate
 * look it up again after moving it.
 */
#include "utils/time.h"

#include <fmt/format.h>

#include <cmath>
#include <ctime>
#include <limits>

namespace pm::utils {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// algorithm, valid for every year a 64-bit count can hold).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // January and February count as the end of the year before, which puts the leap day last in the
  // counted year.
  y -= m <= 2;
  // The shift by 399 rounds negative years down: year -1 falls in era -1 as its year 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // March is month 0 here. The fraction 153 / 5 yields the days before each month: for April (153
  // * 1 + 2) / 5 = 31, the length of March.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days. For 1970-01-01 the year is 1969, era 4, and doe is
  // 135080, so 584388 + 135080 - 719468 gives day 0.
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, with the same eras and years that start in March.
void CivilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365: for doe 135080 it is (135080 - 92 + 3 - 0) /
  // 365 = 369, the year 1969 of era 4.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

// Division that rounds down where C++ rounds towards zero: FloorDiv(-1, 86400) is -1, so the
// second before 1970 belongs to the day before.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::string OffsetText(int offset, bool utc) {
  if (utc) return "Z";
  // The sign is taken off first so that hours and minutes divide as positive numbers: -5400 gives
  // "-01:30". Odd seconds of an offset are not written.
  const char sign = offset < 0 ? '-' : '+';
  const int abs = offset < 0 ? -offset : offset;
  return fmt::format("{}{:02}:{:02}", sign, abs / 3600, (abs / 60) % 60);
}

std::string FractionText(int nanos, bool trim) {
  if (nanos == 0 && trim) return "";
  // The padding to nine digits keeps the place value: 5000000 ns becomes "005000000" and, trimmed,
  // ".005".
  std::string digits = fmt::format("{:09}", nanos);
  if (trim) {
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
  }
  return "." + digits;
}

// Reads exactly n digits at pos and accepts no sign or space. On failure, including text that is
// too short, out keeps its value.
bool ParseDigits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

std::string FormatDuration(Duration d) {
  // Same layout as the configuration file has always used: the leading zero
  // parts left out, below one second a single unit with a fraction.
  std::int64_t n = d.count();
  if (n == 0) return "0s";
  const bool neg = n < 0;
  // The magnitude as unsigned so the minimum value does not overflow.
  std::uint64_t u = neg ? ~static_cast<std::uint64_t>(n) + 1 : static_cast<std::uint64_t>(n);
  std::string out;
  // Adding the unit puts a 1 before the remainder so that its leading zeros survive until substr
  // drops the 1: 1005 with unit 1000 gives "1005", then "005", and the result "1.005".
  auto frac = [](std::uint64_t v, std::uint64_t unit) {
    std::string s = std::to_string(v / unit);
    std::uint64_t rest = v % unit;
    if (rest != 0) {
      std::string digits = std::to_string(rest + unit).substr(1);  // zero-padded
      while (!digits.empty() && digits.back() == '0') digits.pop_back();
      s += "." + digits;
    }
    return s;
  };
  if (u < 1000) {
    out = std::to_string(u) + "ns";
  } else if (u < 1'000'000) {
    out = frac(u, 1000) + "\xC2\xB5s";
  } else if (u < 1'000'000'000) {
    out = frac(u, 1'000'000) + "ms";
  } else {
    const std::uint64_t secs_part = u % 60'000'000'000ULL;
    std::uint64_t minutes = u / 60'000'000'000ULL;
    const std::uint64_t hours = minutes / 60;
    minutes %= 60;
    out = frac(secs_part, 1'000'000'000) + "s";
    // Hours force the minutes to be written even when they are 0: 3605 seconds give "1h0m5s".
    if (hours > 0 || minutes > 0) out = std::to_string(minutes) + "m" + out;
    if (hours > 0) out = std::to_string(hours) + "h" + out;
  }
  return neg ? "-" + out : out;
}

Result<Duration> ParseDuration(std::string_view text) {
  const std::string orig(text);
  auto invalid = [&] { return Error("time: invalid duration \"" + orig + "\""); };
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // A bare zero is the one number accepted without a unit.
  if (s == "0") return Duration(0);
  if (s.empty()) return invalid();
  // Accumulate in long double then check the range: good to the nanosecond
  // for every value an int64 holds.
  long double total = 0;
  // Each turn takes one number with its unit off the front and adds it up: "1h30m" is 3600e9 + 30
  // * 60e9 = 5400e9 ns. The sign waits until the end, as it covers the whole sum.
  while (!s.empty()) {
    std::size_t i = 0;
    long double value = 0;
    bool digits = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      value = value * 10 + (s[i] - '0');
      ++i;
      digits = true;
    }
    if (i < s.size() && s[i] == '.') {
      ++i;
      long double scale = 0.1L;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        value += (s[i] - '0') * scale;
        scale /= 10;
        ++i;
        digits = true;
      }
    }
    // Digits on either side of the point are enough, so "1.s" and ".5s" pass and ".s" does not.
    if (!digits) return invalid();
    // The unit runs up to the next digit or point, so "1m30s" yields "m" first and leaves "30s"
    // for the next turn.
    std::size_t u = i;
    while (u < s.size() && s[u] != '.' && (s[u] < '0' || s[u] > '9')) ++u;
    const std::string_view unit = s.substr(i, u - i);
    long double mult;
    if (unit == "ns")
      mult = 1;
    else if (unit == "us" || unit == "\xC2\xB5s" || unit == "\xCE\xBCs")
      mult = 1e3L;
    else if (unit == "ms")
      mult = 1e6L;
    else if (unit == "s")
      mult = 1e9L;
    else if (unit == "m")
      mult = 60e9L;
    else if (unit == "h")
      mult = 3600e9L;
    else if (unit.empty())
      return Error("time: missing unit in duration \"" + orig + "\"");
    else
      return Error("time: unknown unit \"" + std::string(unit) + "\" in duration \"" + orig + "\"");
    total += value * mult;
    // The limit is the largest int64; the conversion after the loop has no defined result for a
    // sum far beyond it.
    if (total > 9.223372036854775807e18L) return invalid();
    s.remove_prefix(u);
  }
  auto n = static_cast<std::int64_t>(std::llroundl(total));
  return Duration(neg ? -n : n);
}

// The offset depends on the instant, since daylight saving moves it. When the system cannot
// convert the time, the offset counts as 0.
int Time::LocalOffsetAt(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return 0;
  return static_cast<int>(tm.tm_gmtoff);
}

Time Time::Now() {
  std::timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return Unix(ts.tv_sec, ts.tv_nsec);
}

Time Time::Unix(std::int64_t seconds, std::int64_t nanoseconds) {
  Time t = UnixUTC(seconds, nanoseconds);
  return t.Local();
}

Time Time::UnixUTC(std::int64_t seconds, std::int64_t nanoseconds) {
  // The seconds take their carry before the nanoseconds are reduced, as both lines need the
  // original count. UnixUTC(0, -1) becomes second -1 with 999999999 ns.
  seconds += FloorDiv(nanoseconds, kNanosPerSecond);
  nanoseconds -= FloorDiv(nanoseconds, kNanosPerSecond) * kNanosPerSecond;
  return Time(seconds, static_cast<int>(nanoseconds), Zone::kUTC, 0);
}

Time Time::FromCivil(const Civil& c, Zone zone, int offset_seconds) {
  // Normalise month first, then let the day count carry the rest.
  std::int64_t year = c.year;
  // Counting months from 0 lets the division carry whole years: month 14 of 2023 is 13 here, which
  // gives 2024 and month 1, February.
  std::int64_t month0 = c.month - 1;
  year += FloorDiv(month0, 12);
  month0 -= FloorDiv(month0, 12) * 12;
  // Days are added to the first of the month, so day 0 is the last day of the month before and 31
  // April becomes 1 May.
  const std::int64_t days = DaysFromCivil(year, static_cast<int>(month0) + 1, 1) + (c.day - 1);
  std::int64_t wall = days * 86400 + static_cast<std::int64_t>(c.hour) * 3600 +
                      static_cast<std::int64_t>(c.minute) * 60 + c.second;
  const std::int64_t ns = c.nanosecond;
  switch (zone) {
    case Zone::kUTC:
      return UnixUTC(wall, ns);
    case Zone::kFixed:
      // The offset is east of UTC and so comes off the wall clock: 10:00 at +3600 is 09:00 UTC.
      return UnixUTC(wall - offset_seconds, ns).InFixed(offset_seconds);
    case Zone::kLocal: {
      // Guess with the offset at the wall time, then correct once (DST).
      int off = LocalOffsetAt(wall);
      // In New York on the day clocks go forward, 04:00 taken as UTC still has -5 h. At 09:00 UTC
      // the offset is -4 h, so the result is 08:00 UTC.
      int off2 = LocalOffsetAt(wall - off);
      if (off2 != off) off = off2;
      return UnixUTC(wall - off, ns).Local();
    }
  }
  return {};
}

Result<Time> Time::ParseRFC3339(std::string_view s) {
  const std::string_view orig = s;
  auto bad = [orig] {
    return Error("parsing time \"" + std::string(orig) +
                 "\" as \"2006-01-02T15:04:05Z07:00\": cannot parse");
  };
  Civil c;
  int year = 0;
  // The length test comes before the single characters are looked at; 19 is the length of the text
  // up to the seconds.
  if (!ParseDigits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' ||
      !ParseDigits(s, 5, 2, c.month) || s[7] != '-' || !ParseDigits(s, 8, 2, c.day) ||
      (s[10] != 'T' && s[10] != 't') || !ParseDigits(s, 11, 2, c.hour) || s[13] != ':' ||
      !ParseDigits(s, 14, 2, c.minute) || s[16] != ':' || !ParseDigits(s, 17, 2, c.second)) {
    return bad();
  }
  c.year = year;
  std::size_t pos = 19;
  if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
    ++pos;
    std::size_t start = pos;
    long long ns = 0;
    int digits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits after the ninth are read but dropped without rounding.
      if (digits < 9) {
        ns = ns * 10 + (s[pos] - '0');
        ++digits;
      }
      ++pos;
    }
    if (pos == start) return bad();
    // Fills up to nine digits, so ".5" becomes 500000000 ns.
    while (digits < 9) {
      ns *= 10;
      ++digits;
    }
    c.nanosecond = static_cast<int>(ns);
  }
  // ParseDigits gives no negative numbers, so hour, minute and second need only an upper limit.
  // The month must be in range before it indexes kDays. A leap second, written as 60, is refused.
  if (c.month < 1 || c.month > 12 || c.hour > 23 || c.minute > 59 || c.second > 59) {
    return Error("parsing time \"" + std::string(orig) + "\": month, day or time out of range");
  }
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The table allows 29 days in February, and the last test takes that back outside leap years:
  // 2000 has the day, 1900 does not.
  if (c.day < 1 || c.day > kDays[c.month - 1] || (c.month == 2 && c.day == 29 && !leap)) {
    return Error("parsing time \"" + std::string(orig) + "\": day out of range");
  }
  // The zone is required; a text that ends after the seconds or the fraction is refused.
  if (pos >= s.size()) return bad();
  if (s[pos] == 'Z' || s[pos] == 'z') {
    if (pos + 1 != s.size()) return bad();
    return FromCivil(c, Zone::kUTC);
  }
  int oh = 0, om = 0;
  if ((s[pos] != '+' && s[pos] != '-') || !ParseDigits(s, pos + 1, 2, oh) || pos + 3 >= s.size() ||
      s[pos + 3] != ':' || !ParseDigits(s, pos + 4, 2, om) || pos + 6 != s.size() || oh > 23 ||
      om > 59) {
    return bad();
  }
  int offset = oh * 3600 + om * 60;
  if (s[pos] == '-') offset = -offset;
  Time t = FromCivil(c, Zone::kFixed, offset);
  if (LocalOffsetAt(t.sec_) == offset) return t.Local();
  return t;
}

// As nsec_ is not negative, this rounds down before 1970 too: half a second before it is -1 * 1000
// + 500 = -500.
std::int64_t Time::UnixMilli() const { return sec_ * 1000 + nsec_ / 1'000'000; }

Time Time::UTC() const { return Time(sec_, nsec_, Zone::kUTC, 0); }
Time Time::Local() const { return Time(sec_, nsec_, Zone::kLocal, LocalOffsetAt(sec_)); }
Time Time::InFixed(int offset_seconds) const {
  return Time(sec_, nsec_, Zone::kFixed, offset_seconds);
}

Civil Time::civil() const {
  const std::int64_t wall = sec_ + offset_;
  const std::int64_t days = FloorDiv(wall, 86400);
  // Rounding the day down keeps the remainder within 0..86399, also for times before 1970.
  const std::int64_t rem = wall - days * 86400;
  Civil c;
  CivilFromDays(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(rem / 3600);
  c.minute = static_cast<int>((rem / 60) % 60);
  c.second = static_cast<int>(rem % 60);
  c.nanosecond = nsec_;
  return c;
}

Time Time::Add(Duration d) const {
  const std::int64_t n = d.count();
  std::int64_t sec = sec_ + n / kNanosPerSecond;
  // The remainder has the sign of the duration, so the sum can leave 0..999999999 on either side.
  // Adding -0.5 s to 0.2 s gives -300000000, which becomes second -1 and 700000000.
  std::int64_t ns = nsec_ + n % kNanosPerSecond;
  sec += FloorDiv(ns, kNanosPerSecond);
  ns -= FloorDiv(ns, kNanosPerSecond) * kNanosPerSecond;
  Time t(sec, static_cast<int>(ns), zone_, offset_);
  // The new instant may lie across a daylight saving change.
  if (zone_ == Zone::kLocal) t.offset_ = LocalOffsetAt(sec);
  return t;
}

Duration Time::Sub(const Time& o) const {
  // The long double only finds differences outside the int64 range, about 292 years either way;
  // the value returned within it comes from integers. From the zero time to 2024 the result is the
  // maximum.
  const long double diff =
      static_cast<long double>(sec_ - o.sec_) * kNanosPerSecond + (nsec_ - o.nsec_);
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  if (diff >= static_cast<long double>(kMax)) return Duration(kMax);
  if (diff <= static_cast<long double>(kMin)) return Duration(kMin);
  return Duration((sec_ - o.sec_) * kNanosPerSecond + (nsec_ - o.nsec_));
}

Time Time::RoundMicro() const {
  Time t = *this;
  int us = (nsec_ + 500) / 1000;
  // Rounding up can fill the second: 999999500 ns gives 1000000 us, which must carry to keep nsec_
  // below one second.
  if (us >= 1'000'000) {
    t.sec_ += 1;
    us -= 1'000'000;
  }
  t.nsec_ = us * 1000;
  return t;
}

Time Time::Truncate(Duration d) const {
  // A step of zero or less leaves the time as it is, and keeps zero out of the division below.
  if (d.count() <= 0) return *this;
  // Truncation counts from the zero time, as durations since year 1.
  const long double total = static_cast<long double>(sec_ - kZeroSeconds) * kNanosPerSecond + nsec_;
  const long double step = static_cast<long double>(d.count());
  const long double kept = std::floor(total / step) * step;
  const auto secs = static_cast<std::int64_t>(std::floor(kept / kNanosPerSecond));
  const auto nanos =
      static_cast<std::int64_t>(kept - static_cast<long double>(secs) * kNanosPerSecond);
  Time t = UnixUTC(kZeroSeconds + secs, nanos);
  // UnixUTC returns a UTC time, so the zone is put back. A local offset is looked up again, as the
  // earlier instant may have another one.
  t.zone_ = zone_;
  t.offset_ = offset_;
  if (zone_ == Zone::kLocal) t.offset_ = LocalOffsetAt(t.sec_);
  return t;
}

std::string Time::RFC3339() const {
  const Civil c = civil();
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}", c.year, c.month, c.day, c.hour,
                     c.minute, c.second, OffsetText(offset_, offset_ == 0));
}

std::string Time::RFC3339Nano() const {
  const Civil c = civil();
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}", c.year, c.month, c.day, c.hour,
                     c.minute, c.second, FractionText(c.nanosecond, true),
                     OffsetText(offset_, offset_ == 0));
}

std::string Time::SqlText() const {
  const Civil c = civil();
  // A fraction is written with all nine digits, and left out when zero. The offset is numeric even
  // for UTC, "+00:00" and not "Z".
  std::string frac = c.nanosecond ? FractionText(c.nanosecond, false) : "";
  // PostgreSQL writes and reads the years before 1 as "0001 ... BC" for
  // year 0, and so on.
  const bool bc = c.year < 1;
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}{}{}{}", bc ? 1 - c.year : c.year, c.month,
                     c.day, c.hour, c.minute, c.second, frac, OffsetText(offset_, false),
                     bc ? " BC" : "");
}

std::string Time::LogStamp() const {
  // The text shows the time's own zone but does not name it, so the caller picks the zone
  // beforehand.
  const Civil c = civil();
  return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour,
                     c.minute, c.second);
}

std::string Time::Stamp14() const {
  const Civil c = civil();
  // Fixed widths from year down to second make these texts sort by time, as long as the years have
  // four digits and the offset is the same.
  return fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}", c.year, c.month, c.day, c.hour, c.minute,
                     c.second);
}

const SystemClock& SystemClock::Instance() {
  // Built on the first call, which the language makes sound between threads, and shared by later
  // callers.
  static const SystemClock clock;
  return clock;
}

}  // namespace pm::utils
