/*
 * Runs one table of byte strings through ToValidUtf8 and IsValidUtf8, so that the two functions
 * are held to the same idea of valid input.
 */
#include "utils/utf8.h"

#include <gtest/gtest.h>

#include <string_view>

namespace pm::utils {
namespace {

constexpr std::string_view kFffd = "\xef\xbf\xbd";

TEST(ToValidUtf8Test, EachByteThatStartsNoCharacterBecomesOneReplacement) {
  // The case with a NUL gives its length explicitly, since building from a plain literal would
  // stop at the NUL.
  struct Case {
    std::string_view what, in;
    std::string want;
  };
  const std::string r(kFffd);
  // Replacements are counted per byte, not per broken sequence: "\xe2\x82" before 'z' gives two. A
  // U+FFFD already in the input stays.
  const Case cases[] = {
      {"empty", "", ""},
      {"ASCII and NUL", std::string_view("a\0b", 3), std::string("a\0b", 3)},
      {"valid characters of every length", "é→😀\xef\xbf\xbd", "é→😀\xef\xbf\xbd"},
      {"a stray continuation byte", "a\x80z", "a" + r + "z"},
      {"a lone lead byte at the end", "a\xc3", "a" + r},
      {"a cut sequence before ASCII", "\xe2\x82z", r + r + "z"},
      {"overlong forms", "\xc0\xaf\xe0\x80\xaf", r + r + r + r + r},
      {"a surrogate", "\xed\xa0\x80", r + r + r},
      {"above U+10FFFF", "\xf4\x90\x80\x80", r + r + r + r},
      {"the largest character", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
      {"bytes that start nothing", "\xf5\xff", r + r},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToValidUtf8(c.in), c.want) << c.what;
    // Valid exactly when nothing had to be replaced.
    EXPECT_EQ(IsValidUtf8(c.in), c.want == c.in) << c.what;
  }
}

}  // namespace
}  // namespace pm::utils
