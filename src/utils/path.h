// Lexical file paths, as the push names its archives.
#pragma once

#include <string>
#include <string_view>

namespace pm::utils {

// The shortest path naming the same file by lexical processing alone:
// repeated slashes become one, "." elements go, ".." removes the element
// before it (at the root it goes; in a relative path it stays when nothing
// is left to remove), no trailing slash; the empty path gives ".".
std::string CleanPath(std::string_view path);

// `dir` and `name` joined by a slash and cleaned; an empty `dir` gives
// `name` cleaned (a name in the working directory).
std::string JoinPath(std::string_view dir, std::string_view name);

// The folder part of a cleaned path: everything before the last slash
// ("/" for a file at the root, "." for a bare name).
std::string DirOf(std::string_view path);

}  // namespace pm::utils
