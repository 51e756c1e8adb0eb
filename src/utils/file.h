// Whole files through POSIX calls. Reads and writes interrupted by a signal
// are retried; failures read "<operation> <path>: <system reason>".
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>

#include "utils/result.h"

namespace pm::utils {

// The failure of the system call `op` on `path`, with `err` its errno.
Error FileError(std::string_view op, const std::string& path, int err);

// An owned file descriptor, closed with its owner; -1 holds none.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  ~Fd();

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The content of the file `path` ("open", "read").
Result<std::string> ReadFile(const std::string& path);

// The largest configuration or import file read whole.
inline constexpr std::size_t kInputFileLimit = std::size_t{64} << 20;

// ReadFile, refusing a file larger than `limit` bytes before reading it
// (with its size) or, for a stream without a size, once it has passed the
// limit: "read <path>: the file holds 70000000 bytes, over the limit of 64 MiB".
Result<std::string> ReadFile(const std::string& path, std::size_t limit);

// Writes all of `content` to `fd`, open on `path` ("write").
Status WriteAll(int fd, std::string_view content, const std::string& path);

// Flushes the file to the disk, then closes it ("sync", "close"); `fd` holds
// none afterwards. A file kind that takes no sync (a pipe, a terminal) is
// only closed.
Status SyncAndClose(Fd& fd, const std::string& path);

// An output stream buffer over a descriptor it does not own, for writers
// that take a std::ostream. The first failed write is kept in status() and
// every later write is dropped; Finish() flushes and gives that status.
class FdStreamBuf final : public std::streambuf {
 public:
  FdStreamBuf(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
    setp(buf_, buf_ + sizeof buf_);
  }
  FdStreamBuf(const FdStreamBuf&) = delete;
  FdStreamBuf& operator=(const FdStreamBuf&) = delete;

  Status Finish();
  const Status& status() const { return status_; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  bool Drain();

  int fd_;
  std::string path_;
  Status status_;
  char buf_[65536];
};

// The detail of ReplaceFile's error when no temporary file can be made
// beside the target, or the new file cannot keep the old one's owner: the
// caller may write over the old file instead.
struct NoTemporaryFile : ErrorDetail {};

// Replaces the regular file `target` (a resolved path, which may not exist
// yet) with what `write` puts into a temporary file made beside it, renamed
// over it once whole and on disk; on any failure the temporary file is
// removed and the target is as it was. The new file takes the mode and
// owner of `old` (the target's stat, nullptr when it does not exist), else
// `mode` less the umask.
Status ReplaceFile(const std::string& target, const struct stat* old, unsigned mode,
                   const std::function<Status(int fd, const std::string& name)>& write);

}  // namespace pm::utils
