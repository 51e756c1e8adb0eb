// A test's own folder in the scratch folder of scripts/test.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace pm::testing {

// Where tests make their files: PM_TEST_TMPDIR (set by scripts/test, and
// reachable by the unprivileged PostgreSQL), else /tmp.
inline std::string ScratchRoot() {
  const char* tmp = std::getenv("PM_TEST_TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

// A new folder "<name>.XXXXXX" in the scratch root, removed with all it
// holds when this object goes. path() is "" when it could not be made.
class TempFolder {
 public:
  explicit TempFolder(std::string_view name = "pm-test") {
    std::string pattern = ScratchRoot() + "/" + std::string(name) + ".XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = std::move(pattern);
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // "<path>/<relative>".
  std::string operator/(std::string_view relative) const {
    return path_ + "/" + std::string(relative);
  }
  // Writes `content` to the file `relative` and returns its path.
  std::string Write(std::string_view relative, std::string_view content) const {
    const std::string file = *this / relative;
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
    return file;
  }

 private:
  std::string path_;
};

}  // namespace pm::testing
