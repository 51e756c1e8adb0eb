/*
 * Checks the parts of a session that need no database: the cookie's encoding and decoding, its
 * header text, the generated ids and the expiry test. Expected cookie values are built with a
 * local Hex helper, and expiry runs on a manual clock, so results do not depend on the time of the
 * run.
 */
#include "model/session.h"

#include <gtest/gtest.h>

#include <set>

namespace pm::model {
namespace {

// Written apart from utils::HexEncode, so that a mistake there cannot hide in the expected values.
// The unsigned char keeps bytes above 127 from giving a negative index; 's' is 0x73 and gives
// "73".
std::string Hex(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0xf];
  }
  return out;
}

TEST(SessionCookieTest, MarshalThenUnmarshalGivesBackBothIds) {
  Session s;
  s.SessionId = "0123456789abcdef0123";
  s.UserId = 42;
  const std::string value = MarshalCookie(s);
  EXPECT_EQ(value, Hex("session_id=0123456789abcdef0123&user_id=42"));
  const CookieIds ids = UnmarshalCookie(value);
  EXPECT_EQ(ids.session_id, "0123456789abcdef0123");
  EXPECT_EQ(ids.user_id, 42);
}

// Rows expecting user 0 and an empty id are refused as a whole, even when one of the two fields
// was readable.
TEST(SessionCookieTest, ReadsTolerantlyAndRefusesWhatItCannotRead) {
  struct Case {
    std::string value;
    std::int64_t user_id;
    std::string session_id;
  } cases[] = {
      {Hex("session_id=abc&user_id=7"), 7, "abc"},
      {"73657373696F6E5F69643D61626326757365725F69643D37", 7, "abc"},  // upper-case digits
      {Hex("user_id=7&session_id=abc"), 7, "abc"},
      {Hex("user_id=7&user_id=8&session_id=a&session_id=b"), 7, "a"},  // first values count
      {Hex("session_id=a%62c&user_id=%2B7"), 7, "abc"},                // escapes decoded
      {Hex("user_id=-3"), -3, ""},                                     // no session id
      {Hex("&&session_id=x&&user_id=0&"), 0, "x"},
      {Hex("session_id=abc"), 0, ""},                // no user id
      {Hex("session_id=abc&user_id=seven"), 0, ""},  // not a number
      {Hex("session_id=abc&user_id=+-7"), 0, ""},
      {Hex("session_id=abc&user_id=99999999999999999999"), 0, ""},
      {Hex("session_id=abc&user_id=7;x=1"), 0, ""},  // semicolons refused
      {Hex("session_id=%zz&user_id=7"), 0, ""},      // bad escape
      {"not hexadecimal", 0, ""},
      {"abc", 0, ""},  // odd number of digits
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    const CookieIds ids = UnmarshalCookie(c.value);
    // Printing the value tells which row of the table failed.
    EXPECT_EQ(ids.user_id, c.user_id) << c.value;
    EXPECT_EQ(ids.session_id, c.session_id) << c.value;
  }
}

TEST(SessionCookieTest, CarriesHttpOnlyLaxAndSecureUnderHttps) {
  Session s;
  s.SessionId = "00112233445566778899";
  s.UserId = 3;
  // No expiry: a cookie without an expiry date.
  SessionCookie plain = s.ToCookie(false);
  EXPECT_EQ(plain.name, "pmid");
  EXPECT_EQ(plain.path, "/");
  EXPECT_EQ(plain.HeaderValue(), "pmid=" + MarshalCookie(s) + "; Path=/; HttpOnly; SameSite=Lax");

  // The time is 18:05:07 at an offset of 3600 seconds, so the header must show 17:05:07 GMT.
  s.ExpirationDate = utils::Time::FromCivil({2024, 3, 9, 18, 5, 7, 0}, utils::Zone::kFixed, 3600);
  SessionCookie secure = s.ToCookie(true);
  EXPECT_TRUE(secure.http_only);
  EXPECT_TRUE(secure.secure);
  EXPECT_EQ(secure.same_site, "Lax");
  EXPECT_EQ(secure.HeaderValue(), "pmid=" + MarshalCookie(s) +
                                      "; Path=/; Expires=Sat, 09 Mar 2024 17:05:07 GMT; HttpOnly; "
                                      "Secure; SameSite=Lax");
}

// With 80 random bits per id, a repeat among 1000 draws is practically impossible, so a failure
// points to the generator.
TEST(SessionIdTest, TwentyLowerCaseHexDigitsNeverRepeated) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = Session::MakeSid();
    ASSERT_EQ(id.size(), 20u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    EXPECT_TRUE(seen.insert(id).second) << id;
  }
}

TEST(SessionExpiryTest, ExpiredFromTheExpiryOn) {
  utils::ManualClock clock(utils::Time::UnixUTC(1'700'000'000));
  Session s(clock);
  s.ExpirationDate = utils::Time::UnixUTC(1'700'000'001);
  EXPECT_FALSE(s.IsExpired());
  // Moves the clock from one second before the expiry to exactly the expiry, the boundary that
  // IsExpired must count as expired.
  clock.Advance(std::chrono::seconds(1));
  EXPECT_TRUE(s.IsExpired());               // equal to the present time
  EXPECT_TRUE(Session(clock).IsExpired());  // never stored
}

}  // namespace
}  // namespace pm::model
