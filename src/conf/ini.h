// The configuration file: an INI dialect over the same option groups as the
// command line.
//
// Reading: lines are trimmed; empty lines and lines starting with ";" or "#"
// are skipped (there are no remarks after a value); "[name]" starts a
// section; other lines are "key = value", split at the first "=". A value
// starting with a double quote is a quoted literal. Entries before the
// first section belong to the root. Keys match an option's field name, then
// its long name, then its short name. A failure in the file's lines, keys or
// values is E_CONF_INVALID ("file:line: message"); a file that cannot be
// read, or a section that names no group, is E_CONF_UNAVAILABLE.
//
// Writing: every section in order, each option as "; description", the
// option line and an empty line; an option that still holds the zero of
// its type and was not read from a file stands commented out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "conf/option.h"
#include "utils/result.h"

namespace pm::conf {

struct IniSection {
  std::string name;
  bool ignore_case = false;  // "[LOG]" names the section "log"
  bool in_root = false;      // its keys may stand before the first section
  Group group;
};

class IniParser {
 public:
  // Sections in the order the writer puts them.
  explicit IniParser(std::vector<IniSection> sections) : sections_(std::move(sections)) {}

  utils::Status ParseFile(const std::string& path);
  // `filename` is the name the messages give.
  utils::Status ParseText(std::string_view text, std::string_view filename);
  std::string Dump() const;
  // Reads the file at `path`, then writes it back with Dump(): through a
  // temporary file renamed over it when its folder takes one, else in place.
  // A symbolic link is followed to its target; mode and owner are kept. A
  // target that is not a regular file is refused before anything is read or
  // written; a failed write in place puts the old text back.
  utils::Status Update(const std::string& path);

  const std::vector<IniSection>& sections() const { return sections_; }

 private:
  std::vector<IniSection> sections_;
};

// Replaces the content of the file at `path` with `content`, checking every
// write and flushing it to disk. The error text names the failing step.
utils::Status RewriteFile(const std::string& path, std::string_view content);

}  // namespace pm::conf
