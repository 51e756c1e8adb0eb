/*
 * Pins down the quoting, trimming and printability rules with tables of exact bytes. The Quote
 * table is used in both directions, so every literal listed there must also unquote to the text it
 * came from. The Unquote table adds forms that Quote does not produce, such as octal escapes and a
 * raw tab, along with the message for each kind of refusal. Inputs are mostly spelled as byte
 * escapes, which keeps malformed UTF-8 possible and invisible characters readable.
 */
#include "conf/text.h"

#include <gtest/gtest.h>

#include "tests/support/assert_ok.h"

namespace pm::conf {
namespace {

TEST(Quote, EscapesWhatIsNotPrintable) {
  const struct {
    std::string text;
    const char* quoted;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x01\x7f", 2), R"("\u0001\u007f")"},
      {std::string("nul\0", 4), R"("nul\u0000")"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\""},
      {"\xFF\xC3", R"("\xff\xc3")"},
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},  // a surrogate is not UTF-8
      {"\xC0\xAF", R"("\xc0\xaf")"},          // nor an overlong form
      {"\xC2\xA0", R"("\u00a0")"},            // no-break space
      {"\xE2\x80\x8B", R"("\u200b")"},        // zero width space
      {"\xF3\xA0\x80\x81", R"("\U000e0001")"},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      // Each byte that starts no valid sequence stands alone.
      {"\xF4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},          // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", R"("\xf8\x88\x80\x80\x80")"},  // no lead byte of 5
      {"\xE2\x82", R"("\xe2\x82")"},                          // truncated
      {"\xE2\x82x", R"("\xe2\x82x")"},                        // continuation missing
      {"\x80"
       "a",
       R"("\x80a")"},                        // a continuation byte alone
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},  // U+FFFD itself is text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Quote(c.text), c.quoted) << c.quoted;
    // Reads the expected literal rather than Quote's result, so a mistake in Quote cannot hide one
    // in Unquote.
    auto back = Unquote(c.quoted);
    PM_ASSERT_OK(back) << c.quoted;
    EXPECT_EQ(*back, c.text) << c.quoted;
  }
}

TEST(Unquote, AcceptsOneLiteralOnly) {
  // The first case writes the letter A in four ways: octal 101 and hexadecimal 41 are both 65.
  // Octal 377 is 255, the largest byte, and 400 is 256, one too many. In the case that ends in a
  // backslash and a quote, the backslash claims that quote, so none is left to close the literal.
  const struct {
    const char* in;
    const char* out;  // nullptr: refused with this error
    const char* error;
  } cases[] = {
      {R"("\101\x41\u0041\U00000041")", "AAAA", nullptr},
      {R"("\377")", "\xFF", nullptr},
      {"\"raw\ttab\"", "raw\ttab", nullptr},
      {R"("\400")", nullptr, "invalid quoted value: octal escape above \\377"},
      {R"("\12")", nullptr, "invalid quoted value: short octal escape"},
      {R"("\x4)", nullptr, "invalid quoted value: short \\x escape"},
      {R"("\xZZ")", nullptr, "invalid quoted value: bad hexadecimal digit in \\x escape"},
      {R"("\U00110000")", nullptr, "invalid quoted value: escape of an invalid character"},
      {R"("\'")", nullptr, "invalid quoted value: unknown escape \\'"},
      {R"("a)", nullptr, "invalid quoted value: missing closing quote"},
      {R"("a\")", nullptr, "invalid quoted value: missing closing quote"},
      {R"(")", nullptr, "invalid quoted value: missing opening quote"},
      {R"("a"b")", nullptr, "invalid quoted value: text after the closing quote"},
      {"\"a\nb\"", nullptr, "invalid quoted value: line end inside the quotes"},
  };
  for (const auto& c : cases) {
    auto r = Unquote(c.in);
    if (c.out != nullptr) {
      PM_ASSERT_OK(r) << c.in;
      EXPECT_EQ(*r, c.out) << c.in;
    } else {
      // Fatal, so that error() is not asked of a result that holds a value.
      ASSERT_FALSE(r.ok()) << c.in;
      EXPECT_EQ(r.error().message(), c.error) << c.in;
    }
  }
}

TEST(TrimSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(TrimSpace(" \t a b \r\n"), "a b");
  // A no-break space (U+00A0) in front and an ideographic space (U+3000) behind, two and three
  // bytes long.
  EXPECT_EQ(TrimSpace("\xC2\xA0x\xE3\x80\x80"), "x");
  // U+0085 is white space too, and a text of nothing else trims to empty.
  EXPECT_EQ(TrimSpace("\xC2\x85"), "");
  // The invalid byte is kept as text and ends the trimming.
  EXPECT_EQ(TrimSpace("\xFF "), "\xFF");
  EXPECT_EQ(TrimSpace(" \xE2\x80 "), "\xE2\x80");  // a truncated U+2000 is no space
  EXPECT_EQ(TrimSpace(""), "");
}

TEST(IsPrint, FollowsTheUnicodeCategories) {
  EXPECT_TRUE(IsPrint(U' '));
  EXPECT_TRUE(IsPrint(U'~'));
  EXPECT_TRUE(IsPrint(U'\u00e9'));
  EXPECT_TRUE(IsPrint(U'\u20ac'));
  EXPECT_FALSE(IsPrint(U'\t'));
  // Trimmed as white space above, yet not printable: the two rules are independent.
  EXPECT_FALSE(IsPrint(U'\u0085'));
  EXPECT_FALSE(IsPrint(U'\u00ad'));                      // soft hyphen, a format character
  EXPECT_FALSE(IsPrint(U'\ue000'));                      // private use
  EXPECT_FALSE(IsPrint(static_cast<char32_t>(0x0378)));  // unassigned
  // The last code point is valid to encode but is a noncharacter.
  EXPECT_FALSE(IsPrint(static_cast<char32_t>(0x10FFFF)));
  // U+FFFD properly encoded is printable; it is not taken for a decoding failure.
  EXPECT_TRUE(IsPrint("caf\xC3\xA9 \xEF\xBF\xBD"));
  EXPECT_FALSE(IsPrint("caf\xC3"));
  // An overlong form of the ASCII space: it fails as invalid UTF-8, although the character it
  // would spell is printable.
  EXPECT_FALSE(IsPrint("\xC0\xA0"));
}

}  // namespace
}  // namespace pm::conf
