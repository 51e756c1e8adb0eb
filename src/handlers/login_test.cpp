/*
 * Checks that masking hides the value of every password parameter in a request target and leaves
 * the rest of the text as it was.
 */
#include "handlers/login.h"

#include <gtest/gtest.h>

namespace pm::handlers {
namespace {

TEST(MaskPasswordInTargetTest, MasksEveryValueOfPassword) {
  // The parameter name is compared after decoding: %77 is w, so pass%77ord counts as password.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"/ajax/authenticate", "/ajax/authenticate"},
      {"/ajax/authenticate?", "/ajax/authenticate?"},
      {"/ajax/authenticate?login=a&password=s3cret", "/ajax/authenticate?login=a&password=***"},
      {"/x?password=a&password=b", "/x?password=***&password=***"},
      {"/x?pass%77ord=a&pass+word=b", "/x?pass%77ord=***&pass+word=b"},
      {"/x?password=bad%zzescape&y=1", "/x?password=***&y=1"},
      {"/x?password", "/x?password"},
      {"/x?password=", "/x?password=***"},
      {"/x?passwords=a&apassword=b&&", "/x?passwords=a&apassword=b&&"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskPasswordInTarget(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace pm::handlers
