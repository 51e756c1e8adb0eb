#include <fmt/format.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "commands.h"
#include "model/setup_db.h"
#include "model/tables.h"

namespace pm::cmd {
namespace {

// The whole script: the engine is checked, and the seed part made, before
// anything is written.
utils::Result<std::string> DumpDdl(const DbDumpCommand& c, const utils::Clock& clock) {
  conf::DbConf target;
  target.Type = c.Engine;
  PM_TRY_ASSIGN(db::TableMap * map, model::InitDb(target, false));
  const std::string zone = c.LocaleConf.Timezone.empty() ? "UTC" : c.LocaleConf.Timezone;
  PM_TRY_ASSIGN(std::string seed, model::SetupDb(zone, c.InitialPassword));
  // The literals of the seed rows are UTF-8, whatever the client's locale.
  std::string out = fmt::format("-- Generated: {}\n\nSET client_encoding = 'UTF8';\n",
                                clock.Now().LocalZoneStamp());
  // One transaction: a load that fails leaves the database empty.
  out += "\nBEGIN;\n";
  for (const auto& [table, statement] : map->CreateStatements()) {
    out += fmt::format("\n--\n-- Table: {}\n--\n\n{}\n", table, statement);
  }
  out += seed + "\nCOMMIT;\n";
  return out;
}

// Whether the system's time-zone database (TZDIR, else
// /usr/share/zoneinfo) holds the zone `name`, as PostgreSQL reads it.
bool KnownTimeZone(const std::string& name) {
  if (name.empty() || name[0] == '/' || name.find("..") != std::string::npos) return false;
  for (const char c : name) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == '/' || c == '_' || c == '-' || c == '+';
    if (!allowed) return false;
  }
  const char* dir = std::getenv("TZDIR");
  const std::string path =
      std::string(dir != nullptr && *dir != '\0' ? dir : "/usr/share/zoneinfo") + "/" + name;
  std::ifstream file(path, std::ios::binary);
  char magic[4] = {};
  return file.read(magic, sizeof magic) && std::string_view(magic, sizeof magic) == "TZif";
}

}  // namespace

utils::Status DbDumpCommand::Execute(const Args&) {
  if (InitialPassword.empty()) {
    return utils::Error(
        "the flag `--initial-password' cannot be empty: the administrator would have no password",
        CommandLineRefusal{});
  }
  // The hourly refresh of the reporting views would fail for good.
  if (const std::string& zone = LocaleConf.Timezone; !zone.empty() && !KnownTimeZone(zone)) {
    return utils::Error(
        fmt::format("the flag `--locale-timezone' names no time zone the system knows: {}", zone),
        CommandLineRefusal{});
  }
  PM_TRY_ASSIGN(std::string script, DumpDdl(*this, utils::SystemClock::Instance()));
  return WriteStdout(script, "the script");
}

}  // namespace pm::cmd
