#include "model/setup_db.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/assert_ok.h"

namespace pm::model {
namespace {

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// db dump refuses zones the system does not know; the script still never
// lets a zone's text out of its literal.
TEST(SetupDbTest, TheTimeZoneStaysALiteralInTheHourView) {
  const struct {
    const char* zone;
    const char* literal;
    const char* part;  // stands nowhere but in the literal
  } cases[] = {
      {"Europe/Paris", "'Europe/Paris'", "Paris"},
      {"O'Brien", "'O''Brien'", "Brien"},
      {"back\\slash", "E'back\\\\slash'", "slash"},
      {"UTC'; DROP TABLE users; --", "'UTC''; DROP TABLE users; --'", "DROP TABLE users"},
  };
  for (const auto& c : cases) {
    auto script = SetupDb(c.zone, "x");
    PM_ASSERT_OK(script);
    EXPECT_GE(Count(*script, c.literal), 2u) << c.zone;
    EXPECT_EQ(Count(*script, c.literal), Count(*script, c.part)) << c.zone;
  }
}

}  // namespace
}  // namespace pm::model
