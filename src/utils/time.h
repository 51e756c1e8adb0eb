// Points in time with their zone, durations and clocks.
//
// A Time is an instant (seconds and nanoseconds since 1970-01-01 UTC) plus
// the zone its wall clock is shown in: UTC, the process's local zone, or a
// fixed offset. It spans years 1 to 9999 and more; its zero value is
// 0001-01-01 00:00:00 UTC, the zero time the managed servers answer with.
// Comparisons look at the instant only.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/result.h"

namespace pm::utils {

using Duration = std::chrono::nanoseconds;

// "1h30m0s", "5s", "300ms", "1.5µs", "0s", "-5s".
std::string FormatDuration(Duration d);
// One or more decimal numbers with optional fractions and units among ns,
// us (µs), ms, s, m, h, the whole with an optional sign ("1h30m", "-1.5s").
Result<Duration> ParseDuration(std::string_view text);

enum class Zone : std::uint8_t { kUTC, kLocal, kFixed };

struct Civil {
  std::int64_t year = 1;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int nanosecond = 0;
};

class Time {
 public:
  Time() = default;  // the zero time

  static Time Now();                                                     // local zone
  static Time Unix(std::int64_t seconds, std::int64_t nanoseconds = 0);  // local zone
  static Time UnixUTC(std::int64_t seconds, std::int64_t nanoseconds = 0);
  // The instant whose wall clock in `zone` reads `civil` (for kFixed, at
  // `offset_seconds` east of UTC). Out-of-range fields are normalised.
  static Time FromCivil(const Civil& civil, Zone zone, int offset_seconds = 0);

  // RFC 3339 with or without a fraction ("Z" or a numeric offset). "Z" gives
  // a UTC time; an offset gives the local zone when it matches the local
  // offset at that instant, else a fixed zone.
  static Result<Time> ParseRFC3339(std::string_view text);
  // A timestamp as PostgreSQL writes it ("2018-07-06 09:49:57.5+02", with
  // " BC" for years before 1), its offset kept as a fixed zone; no offset
  // gives UTC. Refuses what would be normalised into another time (a 31
  // February, an hour 24).
  static Result<Time> ParseSql(std::string_view text);
  // "Mon, 02 Jan 2006 15:04:05 GMT", or the obsolete RFC 850 and asctime
  // forms of HTTP; nothing otherwise.
  static std::optional<Time> ParseHttpDate(std::string_view text);

  std::int64_t Unix() const { return sec_; }
  int Nanosecond() const { return nsec_; }
  std::int64_t UnixMilli() const;
  Zone zone() const { return zone_; }
  int Offset() const { return offset_; }  // seconds east of UTC
  bool IsZero() const { return sec_ == kZeroSeconds && nsec_ == 0; }

  Time UTC() const;
  Time Local() const;
  Time InFixed(int offset_seconds) const;

  Civil civil() const;  // wall clock in the time's own zone

  Time Add(Duration d) const;
  Duration Sub(const Time& other) const;  // saturates at the int64 range
  // Rounded to the nearest microsecond, as PostgreSQL stores it.
  Time RoundMicro() const;
  Time Truncate(Duration d) const;  // towards the past, in absolute time

  // "2006-01-02T15:04:05Z07:00" and the same with the fraction, trailing
  // zeros trimmed. A zero offset is written "Z", whatever the zone.
  std::string RFC3339() const;
  std::string RFC3339Nano() const;
  // "2006-01-02 15:04:05.999999-07:00", what PostgreSQL takes for timestamptz.
  std::string SqlText() const;
  // "2006/01/02 15:04:05" (the log line prefix).
  std::string LogStamp() const;
  // "20060102150405" (archive and export file names).
  std::string Stamp14() const;
  // "Mon, 02 Jan 2006 15:04:05 GMT" of the time's second (HTTP headers,
  // cookie expiries).
  std::string HttpDate() const;
  // "2024-03-01 14:05:09.123456 +0100 CET": the wall clock of the process's
  // local zone, whatever the time's own, with its offset and abbreviation.
  std::string LocalZoneStamp() const;

  bool Equal(const Time& o) const { return sec_ == o.sec_ && nsec_ == o.nsec_; }
  friend bool operator==(const Time& a, const Time& b) { return a.Equal(b); }
  friend std::strong_ordering operator<=>(const Time& a, const Time& b) {
    if (auto c = a.sec_ <=> b.sec_; c != 0) return c;
    return a.nsec_ <=> b.nsec_;
  }
  bool Before(const Time& o) const { return *this < o; }
  bool After(const Time& o) const { return *this > o; }

  static constexpr std::int64_t kZeroSeconds = -62135596800;  // 0001-01-01T00:00:00Z

 private:
  Time(std::int64_t sec, int nsec, Zone zone, int offset)
      : sec_(sec), nsec_(nsec), offset_(offset), zone_(zone) {}
  static int LocalOffsetAt(std::int64_t unix_seconds);

  std::int64_t sec_ = kZeroSeconds;
  int nsec_ = 0;
  int offset_ = 0;
  Zone zone_ = Zone::kUTC;
};

// Where code that depends on the time reads it; tests inject their own.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Time Now() const = 0;
};

class SystemClock final : public Clock {
 public:
  Time Now() const override { return Time::Now(); }
  static const SystemClock& Instance();
};

// A clock that stands still until told to move.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(Time start) : now_(start) {}
  Time Now() const override { return now_; }
  void Set(Time t) { now_ = t; }
  void Advance(Duration d) { now_ = now_.Add(d); }

 private:
  Time now_;
};

}  // namespace pm::utils
