#include "utils/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace pm::utils {
namespace {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("PM_TEST_TMPDIR");
    std::string pattern = std::string(tmp ? tmp : "/tmp") + "/pm-file.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string dir_;
};

TEST_F(FileTest, WritesAndReadsBackMoreThanOneBuffer) {
  const std::string path = dir_ + "/data";
  std::string content(200'000, 'x');
  content[1] = '\0';
  content.back() = 'y';
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ASSERT_GE(fd.get(), 0);
  ASSERT_TRUE(WriteAll(fd.get(), content, path).ok());
  ASSERT_TRUE(SyncAndClose(fd, path).ok());
  EXPECT_EQ(fd.get(), -1);

  auto back = ReadFile(path);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, content);
}

TEST_F(FileTest, FailuresNameTheCallAndThePath) {
  auto missing = ReadFile(dir_ + "/missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "open " + dir_ + "/missing: No such file or directory");

  auto folder = ReadFile(dir_);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().message(), "read " + dir_ + ": Is a directory");

  // Open for reading only.
  const std::string path = dir_ + "/read-only";
  Fd fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_GE(fd.get(), 0);
  auto written = WriteAll(fd.get(), "text", path);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message(), "write " + path + ": Bad file descriptor");
}

}  // namespace
}  // namespace pm::utils
