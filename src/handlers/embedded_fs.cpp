/*
 * Serves a read-only tree from a table held in memory. Open cleans the path and looks it up by
 * binary search, and the handle it returns points at the table's entry and keeps its own byte and
 * directory positions. ReadDir goes back through the file system to turn a directory's names into
 * entries.
 */
#include "handlers/embedded_fs.h"

#include <algorithm>
#include <cstring>

#include "utils/path.h"

namespace pm::handlers {

using utils::Error;
using utils::Result;

// The entries must be sorted by path: lower_bound gives the first one not below `clean`, which may
// be a different path, hence the equality test.
const client::RawEntry* EmbeddedFs::Find(std::string_view clean) const {
  const auto& entries = table_.entries;
  auto it =
      std::lower_bound(entries.begin(), entries.end(), clean,
                       [](const client::RawEntry& e, std::string_view p) { return e.path < p; });
  return it != entries.end() && it->path == clean ? &*it : nullptr;
}

const client::RawDir* EmbeddedFs::FindDir(std::string_view clean) const {
  const auto& dirs = table_.dirs;
  auto it =
      std::lower_bound(dirs.begin(), dirs.end(), clean,
                       [](const client::RawDir& d, std::string_view p) { return d.path < p; });
  return it != dirs.end() && it->path == clean ? &*it : nullptr;
}

FileInfo EmbeddedFs::Info(const client::RawEntry& entry) {
  FileInfo info;
  const size_t slash = entry.path.rfind('/');
  // In "/fonts/a1" the last slash is at 6, so the name starts at 7; the root would come out empty.
  info.name = entry.path == "/" ? "/" : std::string(entry.path.substr(slash + 1));
  info.size = static_cast<int64_t>(entry.content.size());
  info.mode = entry.mode;
  info.mod_time = utils::Time::UnixUTC(entry.mtime_sec, entry.mtime_nsec);
  info.is_dir = (entry.mode & client::kModeDir) != 0;
  return info;
}

Result<EmbeddedFile> EmbeddedFs::Open(std::string_view path) const {
  const std::string clean = utils::CleanPath(path);
  const client::RawEntry* entry = Find(clean);
  if (entry == nullptr) return Error(std::string(kFileDoesNotExist));
  return EmbeddedFile(this, entry);
}

Result<size_t> EmbeddedFile::Read(std::span<char> buffer) {
  const auto size = static_cast<int64_t>(entry_->content.size());
  // A Seek may have left the position past the end, so without this test the subtraction below
  // would go negative.
  if (pos_ >= size) return Error("EOF", EndOfFile{});
  const size_t n = std::min(buffer.size(), static_cast<size_t>(size - pos_));
  std::memcpy(buffer.data(), entry_->content.data() + pos_, n);
  pos_ += static_cast<int64_t>(n);
  return n;
}

Result<int64_t> EmbeddedFile::Seek(int64_t offset, int whence) {
  int64_t base = 0;
  switch (whence) {
    case 0:
      break;
    case 1:
      base = pos_;
      break;
    case 2:
      base = static_cast<int64_t>(entry_->content.size());
      break;
    default:
      return Error("bytes.Reader.Seek: invalid whence");
  }
  const int64_t target = base + offset;
  // Checked before pos_ is assigned, so a refused seek leaves the position as it was.
  if (target < 0) return Error("bytes.Reader.Seek: negative position");
  pos_ = target;
  return pos_;
}

void EmbeddedFile::Close() {
  pos_ = 0;
  dir_pos_ = 0;
}

FileInfo EmbeddedFile::Stat() const { return EmbeddedFs::Info(*entry_); }

Result<std::vector<FileInfo>> EmbeddedFile::ReadDir(int count) {
  if ((entry_->mode & client::kModeDir) == 0) return Error(std::string(kInvalidArgument));
  std::vector<FileInfo> out;
  const client::RawDir* dir = fs_->FindDir(entry_->path);
  if (dir == nullptr) return out;
  // The min keeps the unsigned subtraction from wrapping. With 12 names, position 10 and count 5,
  // 2 are left and 2 are taken.
  const size_t left = dir->names.size() - std::min(dir_pos_, dir->names.size());
  const size_t n = count <= 0 ? left : std::min(left, static_cast<size_t>(count));
  // The root already ends in a slash; a second one would match no entry.
  const std::string prefix = entry_->path == "/" ? "/" : std::string(entry_->path) + "/";
  for (size_t i = 0; i < n; ++i) {
    const client::RawEntry* e = fs_->Find(prefix + std::string(dir->names[dir_pos_ + i]));
    if (e != nullptr) out.push_back(EmbeddedFs::Info(*e));
  }
  dir_pos_ += n;
  return out;
}

const EmbeddedFs& ClientFs() {
  // A function-local static is initialised once, even when several threads arrive here first
  // together.
  static const EmbeddedFs fs(client::ClientFiles());
  return fs;
}

}  // namespace pm::handlers
