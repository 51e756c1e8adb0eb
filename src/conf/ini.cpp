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

struct Entry {
  std::string key;
  std::string value;
  bool quoted = false;
  std::size_t line = 0;
};

struct Section {
  std::string name;  // as written; "" for the root
  std::vector<Entry> entries;
};

using utils::EqualFold;
using utils::Fd;
using utils::FileError;
using utils::SyncAndClose;
using utils::WriteAll;

// Field name first, then the long name, then the short name.
Option* FindOption(Group& g, std::string_view key) {
  if (key.empty()) return nullptr;
  Option* by_long = nullptr;
  Option* by_short = nullptr;
  for (auto& o : g.options()) {
    if (o.value().IsAction()) continue;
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
  std::vector<Section> sections(1);
  std::size_t current = 0;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    std::string_view raw = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    ++number;
    const std::string_view line = TrimSpace(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      if (line.back() != ']' || line.size() < 2) return invalid(number, "malformed section header");
      const std::string_view name = TrimSpace(line.substr(1, line.size() - 2));
      if (name.empty()) return invalid(number, "empty section name");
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
// and its owner stay.
utils::Status RewriteInPlace(const std::string& path, std::string_view content) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (fd.get() < 0) return FileError("open", path, errno);
  PM_TRY(WriteAll(fd.get(), content, path));
  if (::ftruncate(fd.get(), static_cast<off_t>(content.size())) != 0) {
    return FileError("truncate", path, errno);
  }
  return SyncAndClose(fd, path);
}

}  // namespace

utils::Status IniParser::ParseFile(const std::string& path) {
  auto content = utils::ReadFile(path);
  if (!content.ok()) return ConfError(ErrorCode::E_CONF_UNAVAILABLE, content.error().message());
  return ParseText(*content, path);
}

utils::Status IniParser::ParseText(std::string_view text, std::string_view filename) {
  PM_TRY_ASSIGN(auto read, ReadSections(text, filename));
  for (auto& section : read) {
    std::vector<Group*> groups;
    for (auto& s : sections_) {
      const bool match = section.name.empty()
                             ? s.in_root
                             : (s.ignore_case ? EqualFold(s.name, section.name) : s.name == section.name);
      if (match) groups.push_back(&s.group);
    }
    if (groups.empty()) {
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
      for (Group* g : groups) {
        if ((o = FindOption(*g, e.key)) != nullptr) break;
      }
      if (o == nullptr) return at("unknown option: " + e.key);
      auto set = o->Set(e.value);
      if (!set.ok()) return at(set.error().message());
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
  PM_TRY(ParseFile(path));
  auto written = RewriteFile(path, Dump());
  if (!written.ok()) return ConfError(ErrorCode::E_CONF_UNAVAILABLE, written.error().message());
  return {};
}

utils::Status RewriteFile(const std::string& path, std::string_view content) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return FileError("resolve", path, errno);
  const std::string target = resolved.get();
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return FileError("stat", target, errno);

  const std::string dir = target.substr(0, target.rfind('/') + 1);
  std::string tmp = dir + "." + target.substr(dir.size()) + ".XXXXXX";
  Fd fd(::mkstemp(tmp.data()));
  if (fd.get() < 0) {
    // A folder that takes no new file: write over the old content instead.
    if (errno == EACCES || errno == EPERM || errno == EROFS) return RewriteInPlace(target, content);
    return FileError("create", tmp, errno);
  }
  const bool same_owner = st.st_uid == ::geteuid() && st.st_gid == ::getegid();
  if (!same_owner && ::fchown(fd.get(), st.st_uid, st.st_gid) != 0) {
    // A new file cannot keep the owner: keep the old file.
    ::unlink(tmp.c_str());
    return RewriteInPlace(target, content);
  }
  auto written = [&]() -> utils::Status {
    if (::fchmod(fd.get(), st.st_mode & 07777) != 0) return FileError("chmod", tmp, errno);
    PM_TRY(WriteAll(fd.get(), content, tmp));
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
  if (folder.get() >= 0) (void)::fsync(folder.get());
  return {};
}

}  // namespace pm::conf
