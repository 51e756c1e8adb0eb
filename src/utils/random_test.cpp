/*
 * Checks the length and digits of random text, and that buffers are filled to the end.
 */
#include "utils/random.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace pm::utils {
namespace {

TEST(RandomTest, HexHasTwoLowerCaseDigitsPerByte) {
  for (std::size_t n : {0, 1, 5, 10}) {
    const std::string hex = RandomHex(n);
    EXPECT_EQ(hex.size(), 2 * n);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
  }
}

TEST(RandomTest, DrawsDifferAndFillWholeBuffers) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) seen.insert(RandomHex(10));
  EXPECT_EQ(seen.size(), 100u);

  // 4 KiB of zeros left untouched anywhere would show a short fill.
  std::array<unsigned char, 4096> buf{};
  SecureRandom(buf);
  std::size_t zeros = 0;
  for (unsigned char b : buf) zeros += b == 0;
  // Chance alone gives about 4096 / 256 = 16 zero bytes, while an unfilled stretch of 64 bytes
  // would fail.
  EXPECT_LT(zeros, 64u);
}

}  // namespace
}  // namespace pm::utils
