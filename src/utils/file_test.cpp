/*
 * Exercises the file helpers on real descriptors: files in a temporary folder, a pipe, /dev/zero
 * and the invalid descriptor -1. Expected errors are compared as full messages, so the operation
 * name, the path and the system's text are all part of what is checked. The replacement test
 * follows one target through a failed write and a successful one, carrying its stat from step to
 * step.
 */
#include "utils/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "tests/support/assert_ok.h"
#include "tests/support/temp_folder.h"

namespace pm::utils {
namespace {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(dir_, ""); }

  const testing::TempFolder folder_{"pm-file"};
  // Must stay declared after folder_, as members are initialised in that order and this one reads
  // the folder's path.
  const std::string dir_ = folder_.path();
};

TEST_F(FileTest, WritesAndReadsBackMoreThanOneBuffer) {
  const std::string path = dir_ + "/data";
  // 200000 bytes take four reads of at most 65536. The zero byte shows that no length is taken
  // from a C string, and the last 'y' that the tail arrives.
  std::string content(200'000, 'x');
  content[1] = '\0';
  content.back() = 'y';
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ASSERT_GE(fd.get(), 0);
  PM_ASSERT_OK(WriteAll(fd.get(), content, path));
  PM_ASSERT_OK(SyncAndClose(fd, path));
  EXPECT_EQ(fd.get(), -1);

  auto back = ReadFile(path);
  PM_ASSERT_OK(back);
  EXPECT_EQ(*back, content);
}

TEST_F(FileTest, FailuresNameTheCallAndThePath) {
  auto missing = ReadFile(dir_ + "/missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "open " + dir_ + "/missing: No such file or directory");

  // A folder can be opened for reading, so the failure comes from read and not from open.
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

TEST_F(FileTest, ReadsRefuseFilesPastTheLimit) {
  const std::string path = dir_ + "/eleven";
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  PM_ASSERT_OK(WriteAll(fd.get(), "eleven byte", path));
  const struct {
    std::string path;
    std::size_t limit;
    std::string error;  // "" when read
  } cases[] = {
      {path, 11, ""},
      {path, 10, "read " + path + ": the file holds 11 bytes, over the limit of 10 bytes"},
      {"/dev/zero", 100000, "read /dev/zero: the file holds more than the limit of 100000 bytes"},
      {"/dev/zero", kInputFileLimit,
       "read /dev/zero: the file holds more than the limit of 64 MiB"},
  };
  // Eleven bytes pass a limit of 11, as the comparison is strict, and a limit of 10 refuses them
  // by size. /dev/zero is no regular file, so the read loop has to stop it: with a limit of 100000
  // the first 65536 bytes are kept, and the next 65536 exceed the 34464 left.
  for (const auto& c : cases) {
    auto read = ReadFile(c.path, c.limit);
    EXPECT_EQ(read.ok() ? "" : read.error().message(), c.error) << c.path << " " << c.limit;
  }
}

TEST_F(FileTest, APipeIsClosedWithoutASync) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  Fd read_end(ends[0]), write_end(ends[1]);
  PM_ASSERT_OK(WriteAll(write_end.get(), "x", "pipe"));
  // fsync on a pipe fails with EINVAL, which SyncAndClose tolerates before it closes the
  // descriptor.
  const auto closed = SyncAndClose(write_end, "pipe");
  PM_EXPECT_OK(closed);
  EXPECT_EQ(write_end.get(), -1);
}

TEST_F(FileTest, ReplaceKeepsTheOldFileWhenTheWriteFails) {
  const std::string target = dir_ + "/target";
  {
    Fd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0640));
    PM_ASSERT_OK(WriteAll(fd.get(), "old", target));
  }
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The writer fails after "half" is already in the temporary file. The target must still read
  // "old", and the count of one folder entry proves that the temporary file was removed. The 0755
  // has no effect here, since the old file's stat is given.
  auto failed = ReplaceFile(target, &st, 0755, [](int fd, const std::string& name) -> Status {
    PM_TRY(WriteAll(fd, "half", name));
    return Error("the writer failed");
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "the writer failed");
  EXPECT_EQ(*ReadFile(target), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                          std::filesystem::directory_iterator()),
            1);

  // Through the stream buffer, in several pieces; the mode is kept.
  PM_ASSERT_OK(ReplaceFile(target, &st, 0755, [](int fd, const std::string& name) {
    FdStreamBuf buf(fd, name);
    std::ostream out(&buf);
    // The 100000 bytes exceed the buffer and go straight to the descriptor; the 11 that follow
    // stay buffered.
    out << std::string(100000, 'a') << 'b' << std::string(10, 'c');
    // Finish writes those last 11 bytes. The buffer does not flush itself on destruction, so
    // without this call they would be missing from the file.
    return buf.Finish();
  }));
  EXPECT_EQ(*ReadFile(target), std::string(100000, 'a') + "b" + std::string(10, 'c'));
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A new file takes the mode given, less the umask.
  const std::string fresh = dir_ + "/fresh";
  // The umask belongs to the whole process, so it is fixed for this call and put back afterwards.
  // 022 takes no bit from 0755, which makes the expected mode independent of the environment.
  const mode_t mask = ::umask(022);
  PM_ASSERT_OK(ReplaceFile(fresh, nullptr, 0755, [](int fd, const std::string& name) {
    return WriteAll(fd, "new", name);
  }));
  ::umask(mask);
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(FileTest, TheStreamBufferKeepsTheFirstFailure) {
  FdStreamBuf buf(-1, "nowhere");
  std::ostream out(&buf);
  // 70000 bytes are more than the buffer holds, so the write is attempted at once and fails.
  // Finish has nothing left to write and returns the error kept from here.
  out << std::string(70000, 'x');
  const auto status = buf.Finish();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "write nowhere: Bad file descriptor");
}

}  // namespace
}  // namespace pm::utils
