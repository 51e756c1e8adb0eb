/*
 * Runs raw values through EscapeFilterValue and compares each result, printing the input on a
 * mismatch; the NUL case passes its length, as a plain literal would end at the zero byte.
 */
#include "handlers/directory.h"

#include <gtest/gtest.h>

namespace pm::handlers {
namespace {

TEST(EscapeFilterValueTest, EscapesWhatRfc4515Asks) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"jdoe", "jdoe"},
      {"jd*", "jd\\2A"},
      {"a(b)c", "a\\28b\\29c"},
      {"back\\slash", "back\\5Cslash"},
      {std::string("nul\0x", 5), "nul\\00x"},
      {"*)(uid=*", "\\2A\\29\\28uid=\\2A"},
      {"é", "\\C3\\A9"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeFilterValue(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace pm::handlers
