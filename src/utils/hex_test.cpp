/*
 * Checks hexadecimal encoding and decoding, with empty input, both letter cases, odd lengths and
 * characters that are no digits.
 */
#include "utils/hex.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace pm::utils {
namespace {

TEST(HexTest, EncodesEveryByteAsTwoLowerCaseDigits) {
  EXPECT_EQ(HexEncode(std::string_view("")), "");
  // The length 7 is given because the text starts with a zero byte, where a view made from the
  // bare literal would end.
  EXPECT_EQ(HexEncode(std::string_view("\x00\x09\x10\x7f\x80\xab\xff", 7)), "0009107f80abff");
  const std::array<unsigned char, 2> bytes{0xde, 0xad};
  EXPECT_EQ(HexEncode(bytes), "dead");
}

TEST(HexTest, DecodesEitherCaseAndRefusesWhatIsNoByteList) {
  struct Case {
    std::string_view text;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"", std::string()},
      {"00ff7F80", std::string("\x00\xff\x7f\x80", 4)},
      {"DeAd", std::string("\xde\xad")},
      {"abc", std::nullopt},
      {"0g", std::nullopt},
      {"g0", std::nullopt},
      {" 0", std::nullopt},
      {"0x00", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(HexDecode(c.text), c.want) << c.text;
}

TEST(HexTest, DecodingIntoAFixedBufferNeedsTheExactSize) {
  std::array<unsigned char, 2> out{};
  EXPECT_TRUE(HexDecodeTo("beef", out));
  EXPECT_EQ(out, (std::array<unsigned char, 2>{0xbe, 0xef}));
  EXPECT_FALSE(HexDecodeTo("bee", out));
  EXPECT_FALSE(HexDecodeTo("beefee", out));
  // The sizes match here, so it is the 'x' that fails, after 0xbe has already gone into the first
  // byte.
  EXPECT_FALSE(HexDecodeTo("bexf", out));
}

}  // namespace
}  // namespace pm::utils
