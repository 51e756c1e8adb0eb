// The read-only file system over the web client's files compiled into the
// executable (frontend/client_files.h). It never touches the disk and is
// never changed, so any number of threads may open and read at once without
// locks; each open gives a handle with its own read and directory positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/client_files.h"
#include "utils/result.h"
#include "utils/time.h"

namespace pm::handlers {

inline constexpr std::string_view kFileDoesNotExist = "file does not exist";
inline constexpr std::string_view kInvalidArgument = "invalid argument";

// The error of a read at the end of the content ("EOF").
struct EndOfFile : utils::ErrorDetail {};

struct FileInfo {
  std::string name;  // last element of the path; "/" for the root
  int64_t size = 0;  // 0 for a directory
  uint32_t mode = 0;
  utils::Time mod_time;
  bool is_dir = false;
};

class EmbeddedFs;

class EmbeddedFile {
 public:
  // Copies the next bytes into `buffer` and advances; at the end of the
  // content (at once for a directory) the error EndOfFile.
  utils::Result<size_t> Read(std::span<char> buffer);
  // whence 0 from the start, 1 from the position, 2 from the end; a
  // position past the end is allowed. Gives the new position.
  utils::Result<int64_t> Seek(int64_t offset, int whence);
  void Close();
  FileInfo Stat() const;
  // The next entries of a directory's list, at most `count` of them (all the
  // rest when count <= 0); an empty list at the end. "invalid argument" on a
  // file.
  utils::Result<std::vector<FileInfo>> ReadDir(int count);

  // The whole content, without moving the position.
  std::string_view Content() const { return entry_->content; }

 private:
  friend class EmbeddedFs;
  EmbeddedFile(const EmbeddedFs* fs, const client::RawEntry* entry) : fs_(fs), entry_(entry) {}

  const EmbeddedFs* fs_;
  const client::RawEntry* entry_;
  int64_t pos_ = 0;
  size_t dir_pos_ = 0;
};

class EmbeddedFs {
 public:
  // `table` must outlive the file system (the generated table is static).
  explicit EmbeddedFs(const client::RawTable& table) : table_(table) {}

  // Opens the entry of `path` cleaned lexically (utils::CleanPath: one
  // slash for many, no "." elements, ".." at the root stays at the root, no
  // trailing slash), or "file does not exist".
  utils::Result<EmbeddedFile> Open(std::string_view path) const;

 private:
  friend class EmbeddedFile;
  const client::RawEntry* Find(std::string_view clean) const;
  const client::RawDir* FindDir(std::string_view clean) const;
  static FileInfo Info(const client::RawEntry& entry);

  const client::RawTable& table_;
};

// The web client's files, built at first use and only read afterwards.
const EmbeddedFs& ClientFs();

}  // namespace pm::handlers
