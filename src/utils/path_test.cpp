/*
 * Checks cleaning, joining and the folder part of paths on relative, rooted and empty input.
 */
#include "utils/path.h"

#include <gtest/gtest.h>

namespace pm::utils {
namespace {

TEST(PathTest, CleansLexically) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},
      {".", "."},
      {"a//b/./c/", "a/b/c"},
      {"/a/../..", "/"},
      {"../x", "../x"},
      {"a/../../b", "../b"},
      {"out/", "out"},
      {"/tmp/out/../p-1.zip", "/tmp/p-1.zip"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << c.in;
}

TEST(PathTest, JoinsAndSplits) {
  EXPECT_EQ(JoinPath("", "A-1.zip"), "A-1.zip");
  EXPECT_EQ(JoinPath("out/", "A-1.zip"), "out/A-1.zip");
  // The ".." in the name takes away the last element of the folder, because cleaning runs over the
  // whole joined text.
  EXPECT_EQ(JoinPath("/var/out", "../x-1.zip"), "/var/x-1.zip");
  EXPECT_EQ(DirOf("out/A-1.zip"), "out");
  EXPECT_EQ(DirOf("A-1.zip"), ".");
  EXPECT_EQ(DirOf("/A-1.zip"), "/");
}

}  // namespace
}  // namespace pm::utils
