/*
 * Reads whole files into strings, writes strings and streams to descriptors, and swaps a file for
 * a new version without leaving it half written. WriteAll is the one write loop: the stream buffer
 * drains through it, and the callers of ReplaceFile can use either on the temporary descriptor
 * they are handed. ReplaceFile then syncs and closes through SyncAndClose before it renames.
 * Failures travel back as Error values carrying the errno text, and Fd closes what an early return
 * leaves open.
 */
#include "utils/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>

namespace pm::utils {

Error FileError(std::string_view op, const std::string& path, int err) {
  return Error(std::string(op) + " " + path + ": " + std::strerror(err));
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

// Closes the descriptor held so far before taking the other's. Without the self check, a move onto
// itself would close the descriptor and then keep its number.
Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

// npos is the largest size_t, so it serves as "no limit".
Result<std::string> ReadFile(const std::string& path) { return ReadFile(path, std::string::npos); }

namespace {

// Whole multiples of 1 MiB are given in MiB: 67108864 becomes "64 MiB", while 100000 stays "100000
// bytes".
std::string LimitText(std::size_t limit) {
  if (limit % (std::size_t{1} << 20) == 0) return std::to_string(limit >> 20) + " MiB";
  return std::to_string(limit) + " bytes";
}

}  // namespace

Result<std::string> ReadFile(const std::string& path, std::size_t limit) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return FileError("open", path, errno);
  struct stat st {};
  // A failed fstat counts as "not regular": the size check and the reserve are skipped, and the
  // loop below still enforces the limit.
  const bool regular = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
  if (regular && static_cast<std::uint64_t>(st.st_size) > limit) {
    return Error("read " + path + ": the file holds " + std::to_string(st.st_size) +
                 " bytes, over the limit of " + LimitText(limit));
  }
  std::string content;
  if (regular) content.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FileError("read", path, errno);
    }
    if (n == 0) break;
    // content never grows past limit, so the subtraction cannot wrap; adding n to the size instead
    // could overflow when limit is npos.
    if (static_cast<std::size_t>(n) > limit - content.size()) {
      return Error("read " + path + ": the file holds more than the limit of " + LimitText(limit));
    }
    content.append(buf, static_cast<std::size_t>(n));
  }
  return content;
}

// A write may take only part of the data, so each round drops what was taken and offers the rest.
// Empty content succeeds without a call.
Status WriteAll(int fd, std::string_view content, const std::string& path) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return FileError("write", path, errno);
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status SyncAndClose(Fd& fd, const std::string& path) {
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP)
    return FileError("sync", path, errno);
  // The descriptor is released before the result of close is known, so the destructor of `fd` does
  // not close the same number again after a failure.
  if (::close(fd.release()) != 0) return FileError("close", path, errno);
  return {};
}

// The put area is reset before the write, while `pending` still points at the bytes in buf_. After
// a failure the pending bytes are dropped and the first error stays in status_.
bool FdStreamBuf::Drain() {
  const std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
  setp(buf_, buf_ + sizeof buf_);
  if (status_.ok() && !pending.empty()) status_ = WriteAll(fd_, pending, path_);
  return status_.ok();
}

// A successful Drain leaves the whole buffer free, so `c` fits. Called with eof there is nothing
// to store, and not_eof turns the result into a value that does not read as failure.
FdStreamBuf::int_type FdStreamBuf::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

std::streamsize FdStreamBuf::xsputn(const char* s, std::streamsize n) {
  const std::streamsize room = epptr() - pptr();
  if (n <= room) {
    traits_type::copy(pptr(), s, static_cast<std::size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }
  // What is buffered goes out first to keep the byte order. A piece of at least 65536 bytes then
  // skips the buffer; a smaller one is copied into the emptied buffer, which also keeps the count
  // within pbump's int.
  if (!Drain()) return 0;
  if (static_cast<std::size_t>(n) >= sizeof buf_) {
    status_ = WriteAll(fd_, std::string_view(s, static_cast<std::size_t>(n)), path_);
    return status_.ok() ? n : 0;
  }
  traits_type::copy(pptr(), s, static_cast<std::size_t>(n));
  pbump(static_cast<int>(n));
  return n;
}

int FdStreamBuf::sync() { return Drain() ? 0 : -1; }

Status FdStreamBuf::Finish() {
  Drain();
  return status_;
}

Status ReplaceFile(const std::string& target, const struct stat* old, unsigned mode,
                   const std::function<Status(int fd, const std::string& name)>& write) {
  const std::size_t slash = target.rfind('/');
  // The slash is kept, so "/name" gives the folder "/" and not an empty path.
  const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  // Made with the wanted mode, so that the umask applies as for any new file.
  std::string tmp;
  Fd fd;
  std::random_device random;
  for (int attempt = 0; fd.get() < 0; ++attempt) {
    // The temporary file sits in the target's own folder, as rename does not work across file
    // systems.
    tmp = (slash == std::string::npos ? "" : dir) + "." + base + "." +
          std::to_string(random() % 1000000000u);
    // O_EXCL refuses a name already in use, and the loop then draws another, up to 101 attempts.
    // When an old file exists the new one starts as 0600, so its content is not open to others
    // before the old owner and mode are set.
    fd = Fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, old ? 0600 : mode));
    if (fd.get() >= 0) break;
    const int err = errno;
    if (err == EEXIST && attempt < 100) continue;
    // Named after the target: the temporary name means nothing to the caller.
    if (err == EACCES || err == EPERM || err == EROFS) {
      return Error(FileError("open", target, err).message(), NoTemporaryFile{});
    }
    return FileError("open", target, err);
  }
  auto written = [&]() -> Status {
    if (old != nullptr) {
      const bool same_owner = old->st_uid == ::geteuid() && old->st_gid == ::getegid();
      // The owner is set before the mode, since a change of owner can clear the set-user-ID and
      // set-group-ID bits.
      if (!same_owner && ::fchown(fd.get(), old->st_uid, old->st_gid) != 0) {
        return Error(FileError("chown", tmp, errno).message(), NoTemporaryFile{});
      }
      if (::fchmod(fd.get(), old->st_mode & 07777) != 0) return FileError("chmod", tmp, errno);
    }
    PM_TRY(write(fd.get(), tmp));
    // The content must be on disk before the rename; otherwise a crash could leave the target's
    // name on an incomplete file.
    PM_TRY(SyncAndClose(fd, tmp));
    if (::rename(tmp.c_str(), target.c_str()) != 0) return FileError("rename", tmp, errno);
    return {};
  }();
  if (!written.ok()) {
    ::unlink(tmp.c_str());
    return written;
  }
  // The rename reaches the disk with the folder.
  Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The result is ignored because the target has already been replaced by now.
  if (folder.get() >= 0) (void)::fsync(folder.get());
  return {};
}

}  // namespace pm::utils
