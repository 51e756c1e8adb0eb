/*
 * Calls the assertions' formatters directly with good and failed results, so that a failure's text
 * can be compared without failing the test, then uses the assigning macro to declare a variable
 * and to set an existing one.
 */
#include "tests/support/assert_ok.h"

#include <gtest/gtest.h>

#include <string>

namespace pm::testing {
namespace {

TEST(AssertOkTest, AFailureSaysTheExpressionAndTheError) {
  const utils::Status ok;
  const utils::Status refused = utils::Error("Cannot begin: connection refused");
  const utils::Result<int> value = 7;
  const utils::Result<int> missing = utils::Error("no row");
  EXPECT_TRUE(IsOkFormat("Begin()", ok));
  EXPECT_TRUE(IsOkFormat("Get()", value));
  EXPECT_FALSE(IsOkFormat("Begin()", refused));
  EXPECT_EQ(std::string(IsOkFormat("Begin()", refused).message()),
            "Begin(): Cannot begin: connection refused");
  EXPECT_EQ(std::string(IsOkFormat("Get(1)", missing).message()), "Get(1): no row");
  EXPECT_EQ(std::string(IsOkNamed{"Get(2)"}("tmp", missing).message()), "Get(2): no row");
}

TEST(AssertOkTest, AssignTakesTheValue) {
  auto make = [] { return utils::Result<std::string>("kept"); };
  PM_ASSERT_OK_AND_ASSIGN(const std::string text, make());
  EXPECT_EQ(text, "kept");
  std::string again;
  // A second use in one scope compiles because the macro names its temporary from __LINE__.
  PM_ASSERT_OK_AND_ASSIGN(again, make());
  EXPECT_EQ(again, "kept");
}

}  // namespace
}  // namespace pm::testing
