/*
 * Tables of inputs and expected results pin down how durations and times are read, written,
 * rounded and compared. Most parsing tests take accepted texts first and then texts that must be
 * refused, with the input attached to a failed check so that the row can be found. The SQL and
 * HTTP tests also feed text back through the parser, so writer and reader must agree. Only the
 * local stamp test touches process state, the TZ variable, and it puts that back at the end.
 */
#include "utils/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "tests/support/assert_ok.h"

namespace pm::utils {
namespace {

TEST(Duration, FormatsLikeTheConfigurationFile) {
  using namespace std::chrono;
  // Leading units that are zero are left out, but zeros after the first written unit stay: 5
  // minutes gives "5m0s" and 2 hours 1 second gives "2h0m1s". Below one second the text switches
  // to a smaller unit, so 1500 ns becomes 1.5 microseconds.
  const struct {
    Duration d;
    const char* text;
  } cases[] = {
      {Duration(0), "0s"},
      {seconds(5), "5s"},
      {minutes(5), "5m0s"},
      {hours(720), "720h0m0s"},
      {milliseconds(300), "300ms"},
      {milliseconds(1500), "1.5s"},
      {hours(1) + minutes(30), "1h30m0s"},
      {seconds(-5), "-5s"},
      {nanoseconds(1500), "1.5\xC2\xB5s"},
      {nanoseconds(7), "7ns"},
      {hours(2) + seconds(1), "2h0m1s"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.d), c.text);
}

TEST(Duration, ParsesUnitsSignsAndFractions) {
  using namespace std::chrono;
  const struct {
    const char* text;
    Duration d;
  } ok[] = {
      {"5s", seconds(5)},           {"1h30m", minutes(90)},
      {"300ms", milliseconds(300)}, {"-1.5s", milliseconds(-1500)},
      {"+2m", minutes(2)},          {"0", Duration(0)},
      {"1us", microseconds(1)},     {"1\xC2\xB5s", microseconds(1)},
      {"10ns", nanoseconds(10)},    {".5s", milliseconds(500)},
  };
  for (const auto& c : ok) {
    auto r = ParseDuration(c.text);
    PM_ASSERT_OK(r) << c.text;
    EXPECT_EQ(*r, c.d) << c.text;
  }
  // A bare number needs a unit, zero being the exception accepted above. A sign may stand only at
  // the front, which rules out "1h-5m". The long hour count is about 3.6e22 nanoseconds, far past
  // the 9.2e18 that a signed 64-bit count can hold.
  for (const char* bad : {"", "5", "s", "5x", "1h-5m", "-", "9999999999h", "."}) {
    EXPECT_FALSE(ParseDuration(bad).ok()) << bad;
  }
}

TEST(Time, ZeroTimeIsYearOne) {
  Time t;
  EXPECT_TRUE(t.IsZero());
  EXPECT_EQ(t.RFC3339(), "0001-01-01T00:00:00Z");
  auto parsed = Time::ParseRFC3339("0001-01-01T00:00:00Z");
  PM_ASSERT_OK(parsed);
  EXPECT_TRUE(parsed->IsZero());
}

TEST(Time, ParsesAndFormatsRfc3339) {
  auto t = Time::ParseRFC3339("2018-07-06T09:49:57.5+02:00");
  PM_ASSERT_OK(t);
  EXPECT_EQ(t->UTC().RFC3339Nano(), "2018-07-06T07:49:57.5Z");
  EXPECT_EQ(t->Offset(), 7200);
  EXPECT_EQ(t->RFC3339(), "2018-07-06T09:49:57+02:00");
  auto z = Time::ParseRFC3339("2018-07-06T07:49:57Z");
  PM_ASSERT_OK(z);
  EXPECT_EQ(z->zone(), Zone::kUTC);
  // The half second lives in the nanosecond part, so both times share one Unix second although
  // they differ by 500 ms. The offsets do not matter here: 09:49:57 at +02:00 is 07:49:57 UTC.
  EXPECT_EQ(z->Unix(), t->Unix());
  EXPECT_EQ(t->Sub(*z), std::chrono::milliseconds(500));
  for (const char* bad : {"2018-07-06", "2018-13-01T00:00:00Z", "2018-02-30T00:00:00Z",
                          "2018-07-06T09:49:57", "2018-07-06T09:49:57+2:00", "x"}) {
    EXPECT_FALSE(Time::ParseRFC3339(bad).ok()) << bad;
  }
}

TEST(Time, RoundsToMicrosecondsAndCarries) {
  // 999,999,600 ns is nearest to 1,000,000 microseconds, a full second, so the carry must move 10
  // to 11 and leave no nanoseconds behind. The 1,499 ns below lies under the halfway point and
  // goes down to 1,000.
  Time t = Time::UnixUTC(10, 999'999'600);
  EXPECT_EQ(t.RoundMicro().Unix(), 11);
  EXPECT_EQ(t.RoundMicro().Nanosecond(), 0);
  EXPECT_EQ(Time::UnixUTC(10, 1'499).RoundMicro().Nanosecond(), 1000);
}

TEST(Time, CivilRoundTripsAcrossCenturies) {
  // The years lie on both sides of 1970, so the conversion must also work for negative second
  // counts while the nanosecond stays a positive 123.
  for (std::int64_t year : {1, 1600, 1969, 1970, 2000, 2024, 9999}) {
    Civil c{year, 2, 28, 23, 59, 58, 123};
    Time t = Time::FromCivil(c, Zone::kUTC);
    Civil back = t.civil();
    EXPECT_EQ(back.year, year);
    EXPECT_EQ(back.month, 2);
    EXPECT_EQ(back.day, 28);
    EXPECT_EQ(back.second, 58);
    EXPECT_EQ(back.nanosecond, 123);
  }
}

TEST(Time, StampsUseTheWallClockOfTheZone) {
  Time t = Time::FromCivil({2018, 7, 6, 9, 49, 57, 0}, Zone::kFixed, 3600);
  EXPECT_EQ(t.LogStamp(), "2018/07/06 09:49:57");
  EXPECT_EQ(t.Stamp14(), "20180706094957");
  EXPECT_EQ(t.SqlText(), "2018-07-06 09:49:57+01:00");
  EXPECT_EQ(t.InFixed(0).RFC3339(), "2018-07-06T08:49:57Z");
}

}  // namespace
}  // namespace pm::utils

namespace pm::utils {
namespace {

TEST(SqlTimestamp, ReadsWhatPostgresWritesAndRefusesWhatWouldBeNormalised) {
  // The refused rows each break a single field, so that a parser which rolled 31 April over into 1
  // May would be caught. 1 BC is written as year 0000 in the RFC 3339 column.
  const struct {
    const char* text;
    const char* rfc3339;  // nullptr: refused
  } cases[] = {
      {"2024-03-01 14:05:09.123456+01", "2024-03-01T14:05:09.123456+01:00"},
      {"2024-02-29 00:00:00+00", "2024-02-29T00:00:00Z"},
      {"2000-01-01 00:00:00-03:30", "2000-01-01T00:00:00-03:30"},
      {"0001-01-01 00:00:00+00 BC", "0000-01-01T00:00:00Z"},
      {"0001-00-01 00:00:00+00 BC", nullptr},
      {"2024-13-01 00:00:00+00", nullptr},
      {"2023-02-29 00:00:00+00", nullptr},
      {"2024-04-31 00:00:00+00", nullptr},
      {"2024-01-00 00:00:00+00", nullptr},
      {"2024-01-01 24:00:00+00", nullptr},
      {"2024-01-01 00:60:00+00", nullptr},
      {"2024-01-01 00:00:60+00", nullptr},
      {"2024-01-01 00:00:00+24", nullptr},
      {"2024-01-01 00:00:00+01:60", nullptr},
      {"0000-01-01 00:00:00+00", nullptr},
      {"1000000-01-01 00:00:00+00", nullptr},
  };
  for (const auto& c : cases) {
    auto t = Time::ParseSql(c.text);
    if (c.rfc3339 == nullptr) {
      EXPECT_FALSE(t.ok()) << c.text;
      continue;
    }
    PM_ASSERT_OK(t) << c.text;
    EXPECT_EQ(t->RFC3339Nano(), c.rfc3339) << c.text;
    // Written back as PostgreSQL reads it.
    auto again = Time::ParseSql(t->SqlText());
    PM_ASSERT_OK(again) << t->SqlText();
    EXPECT_EQ(again->RFC3339Nano(), c.rfc3339) << t->SqlText();
  }
  // 2 BC is year -1 inside, and must come out as 0002 with the BC suffix rather than with a minus
  // sign.
  EXPECT_EQ(Time::ParseSql("0002-03-04 05:06:07+00 BC")->SqlText(), "0002-03-04 05:06:07+00:00 BC");
}

}  // namespace
}  // namespace pm::utils

namespace pm::utils {
namespace {

TEST(HttpDateTest, WritesTheSecondInGmtWithItsWeekday) {
  // The first two rows are the same second, once with a fraction and once with a two-hour offset,
  // and give the same text. The row at -1 needs the weekday to be right before 1970 too.
  const struct {
    Time t;
    const char* text;
  } cases[] = {
      {Time::UnixUTC(1530863394, 879000000), "Fri, 06 Jul 2018 07:49:54 GMT"},
      {Time::Unix(1530863394).InFixed(7200), "Fri, 06 Jul 2018 07:49:54 GMT"},
      {Time::UnixUTC(0), "Thu, 01 Jan 1970 00:00:00 GMT"},
      {Time::UnixUTC(-1), "Wed, 31 Dec 1969 23:59:59 GMT"},
      {Time(), "Mon, 01 Jan 0001 00:00:00 GMT"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.t.HttpDate(), c.text);
    auto back = Time::ParseHttpDate(c.text);
    ASSERT_TRUE(back) << c.text;
    // Only whole seconds are compared, because the text has no place for the 879 ms of the first
    // row.
    EXPECT_EQ(back->Unix(), c.t.Unix()) << c.text;
  }
  for (const char* bad : {"", "Fri, 06 Jul 2018 07:49:54", "Fri, 06 Foo 2018 07:49:54 GMT",
                          "Fri, 32 Jul 2018 07:49:54 GMT", "Fri, 06 Jul 2018 24:00:00 GMT",
                          "Fri, 06 Jul 2018 07:49:54 GMT trailing"}) {
    EXPECT_FALSE(Time::ParseHttpDate(bad)) << bad;
  }
}

TEST(LocalZoneStampTest, ShowsTheLocalWallClockWithOffsetAndAbbreviation) {
  const char* old = std::getenv("TZ");
  // The value is copied because the pointer from getenv may no longer be good once setenv has
  // changed the variable.
  const std::string saved = old ? old : "";
  setenv("TZ", "Europe/Paris", 1);
  tzset();
  const Time t = Time::UnixUTC(1709298309, 123456789);
  EXPECT_EQ(t.LocalZoneStamp(), "2024-03-01 14:05:09.123456 +0100 CET");
  // 120 days later Paris is on summer time, so the same UTC clock time of 13:05:09 shows as
  // 15:05:09 instead of 14:05:09.
  EXPECT_EQ(t.Add(std::chrono::hours(24 * 120)).LocalZoneStamp(),
            "2024-06-29 15:05:09.123456 +0200 CEST");
  // An unset TZ is not the same as an empty one, hence the two branches. The checks above are
  // EXPECT, not ASSERT, so a failed one still reaches this restore.
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace pm::utils
