/*
 * Reads configuration text into option groups and writes the groups back as text. ReadSections
 * splits the text without knowing any option, then ParseText finds the groups of each section and
 * sets the options, noting on each one the key and quoting the file used. Dump relies on those
 * notes to repeat the file's spelling. Update joins the two: it parses, dumps and hands the text
 * to RewriteFile, which prefers a renamed temporary file and falls back to RewriteInPlace. Parsing
 * has to come before dumping, or the file's own values would be lost.
 */
#include "conf/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>

#include "conf/error.h"
#include "conf/text.h"
#include "utils/file.h"
#include "utils/strings.h"

namespace pm::conf {
namespace {

// The value is held after unquoting; quoted records that it was a literal, so that Dump can write
// it as one again. Lines count from 1.
struct Entry {
  std::string key;
  std::string value;
  bool quoted = false;
  std::size_t line = 0;
};

// Repeated headers with the same name add to one Section, at the place where the name first stood.
struct Section {
  std::string name;  // as written; "" for the root
  std::vector<Entry> entries;
};

using utils::EqualFold;
using utils::Fd;
using utils::FileError;
using utils::WriteAll;

// Field name first, then the long name, then the short name.
Option* FindOption(Group& g, std::string_view key) {
  // A line such as "= x" has an empty key, which would otherwise equal the empty long name of an
  // option that has none.
  if (key.empty()) return nullptr;
  Option* by_long = nullptr;
  Option* by_short = nullptr;
  for (auto& o : g.options()) {
    if (o.value().IsAction()) continue;
    // A field name wins at once, even over an earlier option whose long or short name matched.
    // Those matches are therefore held back until the loop ends; among them the first in option
    // order counts.
    if (o.spec().field == key) return &o;
    if (!by_long && o.spec().long_name == key) by_long = &o;
    if (!by_short && o.spec().short_name != 0 && key.size() == 1 && key[0] == o.spec().short_name) {
      by_short = &o;
    }
  }
  return by_long ? by_long : by_short;
}

utils::Result<std::vector<Section>> ReadSections(std::string_view text, std::string_view filename) {
  auto invalid = [&](std::size_t line, const std::string& message) {
    return ConfError(ErrorCode::E_CONF_INVALID,
                     std::string(filename) + ":" + std::to_string(line) + ": " + message);
  };
  // Element 0 is the root and is present even for an empty text.
  std::vector<Section> sections(1);
  std::size_t current = 0;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    std::string_view raw = text.substr(0, eol);
    // On a last line without a newline eol is npos, and npos + 1 wraps to 0: nothing would be
    // removed and the loop would not end.
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    ++number;
    const std::string_view line = TrimSpace(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      if (line.back() != ']' || line.size() < 2) return invalid(number, "malformed section header");
      const std::string_view name = TrimSpace(line.substr(1, line.size() - 2));
      if (name.empty()) return invalid(number, "empty section name");
      // The search starts after the root. Names are compared exactly, so "[LOG]" and "[log]" stay
      // two sections here, though ParseText may lead both to one group.
      current = 1;
      while (current < sections.size() && sections[current].name != name) ++current;
      if (current == sections.size()) sections.push_back({std::string(name), {}});
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      return invalid(number, "malformed key=value (" + std::string(line) + ")");
    }
    Entry e{std::string(TrimSpace(line.substr(0, eq))), std::string(TrimSpace(line.substr(eq + 1))),
            false, number};
    // Only a quote at the start makes a literal; a"b" is kept with its quotes as plain text.
    if (!e.value.empty() && e.value[0] == '"') {
      auto unquoted = Unquote(e.value);
      if (!unquoted.ok()) return invalid(number, unquoted.error().message());
      e.value = std::move(*unquoted);
      e.quoted = true;
    }
    sections[current].entries.push_back(std::move(e));
  }
  return sections;
}

// The value as it stands after "=". A text with outer spaces would be trimmed by the reader, and
// one starting with a quote would be taken for a literal, so both are quoted even if the file did
// not quote them.
std::string ValueText(const Option& o) {
  std::string text = o.value().String();
  // A text that would not read back the same is quoted too.
  const bool needs_quotes =
      o.value().IsText() && (!IsPrint(text) || TrimSpace(text).size() != text.size() ||
                             (!text.empty() && text[0] == '"'));
  if (o.ini_quoted || needs_quotes) text = Quote(text);
  return text;
}

// Over the old content, then cut to the new length: the inode, its mode
// and its owner stay. When a step fails the old content is written back.
utils::Status RewriteInPlace(const std::string& path, std::string_view content) {
  // The old text is read before the file is opened for writing, so a failure here leaves the file
  // untouched and there is something to put back later.
  PM_TRY_ASSIGN(const std::string old, utils::ReadFile(path, utils::kInputFileLimit));
  // There is no O_TRUNC: the old length stays until the new text has been written.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (fd.get() < 0) return FileError("open", path, errno);
  auto put = [&](std::string_view text) -> utils::Status {
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) return FileError("seek", path, errno);
    PM_TRY(WriteAll(fd.get(), text, path));
    // Cuts the tail left by a longer old text: with 60 new bytes over 100 old ones, the last 40
    // go.
    if (::ftruncate(fd.get(), static_cast<off_t>(text.size())) != 0)
      return FileError("truncate", path, errno);
    if (::fsync(fd.get()) != 0) return FileError("sync", path, errno);
    return {};
  };
  if (auto s = put(content); !s.ok()) {
    (void)put(old);
    return s;
  }
  // The descriptor is released first so that Fd does not close it a second time, and close can
  // report its own error.
  if (::close(fd.release()) != 0) return FileError("close", path, errno);
  return {};
}

// The file a path names after its links, with its stat; refused when it is
// not a regular file (a device, a pipe or a folder would be replaced by a
// regular file).
utils::Result<std::pair<std::string, struct stat>> RegularFile(const std::string& path) {
  // With a null buffer realpath allocates the result by malloc, so it has to be given back with
  // free.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return FileError("resolve", path, errno);
  std::pair<std::string, struct stat> found{resolved.get(), {}};
  if (::stat(found.first.c_str(), &found.second) != 0) return FileError("stat", found.first, errno);
  if (!S_ISREG(found.second.st_mode)) return utils::Error(found.first + ": not a regular file");
  return found;
}

}  // namespace

utils::Status IniParser::ParseFile(const std::string& path) {
  auto content = utils::ReadFile(path, utils::kInputFileLimit);
  if (!content.ok()) return ConfError(ErrorCode::E_CONF_UNAVAILABLE, content.error().message());
  return ParseText(*content, path);
}

// The whole text is split before an option is touched, so a malformed line changes nothing. A
// refused key or value comes later: entries before it have already been set.
utils::Status IniParser::ParseText(std::string_view text, std::string_view filename) {
  PM_TRY_ASSIGN(auto read, ReadSections(text, filename));
  for (auto& section : read) {
    std::vector<Group*> groups;
    for (auto& s : sections_) {
      // Root entries look in the groups marked in_root; a named section looks in the groups of
      // that name. Several groups may match.
      const bool match = section.name.empty() ? s.in_root
                                              : (s.ignore_case ? EqualFold(s.name, section.name)
                                                               : s.name == section.name);
      if (match) groups.push_back(&s.group);
    }
    if (groups.empty()) {
      // The root section exists even when no entry stands before the first header, so an empty one
      // without groups is no error.
      if (section.entries.empty() && section.name.empty()) continue;
      return ConfError(ErrorCode::E_CONF_UNAVAILABLE,
                       "could not find option group `" + section.name + "'");
    }
    for (const auto& e : section.entries) {
      auto at = [&](const std::string& message) {
        return ConfError(ErrorCode::E_CONF_INVALID,
                         std::string(filename) + ":" + std::to_string(e.line) + ": " + message);
      };
      Option* o = nullptr;
      // The first group in section order that knows the key takes the entry.
      for (Group* g : groups) {
        if ((o = FindOption(*g, e.key)) != nullptr) break;
      }
      if (o == nullptr) return at("unknown option: " + e.key);
      auto set = o->Set(e.value);
      if (!set.ok()) return at(set.error().message());
      // Noted after Set has succeeded; Dump then writes the key and quotes as the file had them.
      o->ini_key = e.key;
      o->ini_quoted = e.quoted;
    }
  }
  return {};
}

std::string IniParser::Dump() const {
  std::string out;
  for (const auto& s : sections_) {
    out += "[" + s.name + "]\n";
    for (const auto& o : s.group.options()) {
      if (o.value().IsAction()) continue;
      if (!o.spec().description.empty()) out += "; " + std::string(o.spec().description) + "\n";
      // An option read as "Port = 0" has its ini_key set and stays active, while one that is zero
      // and was not read becomes "; Port = 0".
      if (o.value().IsZero() && o.ini_key.empty()) out += "; ";
      out += o.ini_key.empty() ? std::string(o.spec().field) : o.ini_key;
      out += " =";
      if (const std::string text = ValueText(o); !text.empty()) out += " " + text;
      out += "\n\n";
    }
  }
  return out;
}

utils::Status IniParser::Update(const std::string& path) {
  // Nothing is read from or written to what is not a regular file; a file
  // that does not exist is reported by the read.
  if (struct stat st{}; ::stat(path.c_str(), &st) == 0) {
    if (auto regular = RegularFile(path); !regular.ok()) {
      return ConfError(ErrorCode::E_CONF_UNAVAILABLE, regular.error().message());
    }
  }
  // Values from the file go over those already in the options, and a failure returns before
  // anything is written.
  PM_TRY(ParseFile(path));
  auto written = RewriteFile(path, Dump());
  if (!written.ok()) return ConfError(ErrorCode::E_CONF_UNAVAILABLE, written.error().message());
  return {};
}

utils::Status RewriteFile(const std::string& path, std::string_view content) {
  PM_TRY_ASSIGN(const auto found, RegularFile(path));
  const auto& [target, st] = found;
  // The resolved target is replaced, so a symbolic link given as path stays a link. The stat goes
  // along to carry the old file's mode and owner.
  auto replaced = utils::ReplaceFile(target, &st, 0644, [&](int fd, const std::string& name) {
    return WriteAll(fd, content, name);
  });
  // A folder that takes no new file, or a file whose owner a new one cannot
  // keep: write over the old content instead.
  if (!replaced.ok() && replaced.error().Is<utils::NoTemporaryFile>())
    return RewriteInPlace(target, content);
  return replaced;
}

}  // namespace pm::conf
