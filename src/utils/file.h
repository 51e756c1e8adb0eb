// Whole files through POSIX calls. Reads and writes interrupted by a signal
// are retried; failures read "<operation> <path>: <system reason>".
#pragma once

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
  ~Fd();

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The content of the file `path` ("open", "read").
Result<std::string> ReadFile(const std::string& path);

// Writes all of `content` to `fd`, open on `path` ("write").
Status WriteAll(int fd, std::string_view content, const std::string& path);

// Flushes the file to the disk, then closes it ("sync", "close"); `fd` holds
// none afterwards.
Status SyncAndClose(Fd& fd, const std::string& path);

}  // namespace pm::utils
