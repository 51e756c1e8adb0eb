// The command records of plovo-manager: each one's own fields are its
// options, and it reaches the option groups through the one configuration.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "build_values.h"
#include "conf/config.h"
#include "conf/ini.h"
#include "utils/result.h"

namespace pm::cmd {

using Args = std::vector<std::string>;

struct BuImportCommand {
  std::string Input;
  std::string Type;
  std::string Format;
  std::string Conflict;
  bool UpdateRules = false;
  conf::GlobalConfig* config = nullptr;
  utils::Status Execute(const Args& args);
};

struct BuExportCommand {
  std::string Destination = "./templates.yml";
  std::string Include;
  std::string Format;
  conf::GlobalConfig* config = nullptr;
  utils::Status Execute(const Args& args);
};

struct ConfCommand {
  std::string Outfile;
  conf::IniParser* file = nullptr;
  utils::Status Execute(const Args& args);
};

struct DbDumpCommand {
  std::string Engine;
  std::string InitialPassword;
  conf::LocaleConf LocaleConf;  // its own, filled only by the dump's line
  conf::GlobalConfig* config = nullptr;
  utils::Status Execute(const Args& args);
};

struct DbSyncCommand {
  conf::GlobalConfig* config = nullptr;
  utils::Status Execute(const Args& args);
};

struct PushCommand {
  conf::GlobalConfig* config = nullptr;
  utils::Status Execute(const Args& args);
};

struct ServerCommand {
  conf::GlobalConfig* config = nullptr;
  const BuildValues* build = nullptr;
  utils::Status Execute(const Args& args);
};

struct VersionCommand {
  const BuildValues* build = nullptr;
  utils::Status Execute(const Args& args);
};

// The detail of a command's own refusal of its command line (a value the
// parser accepts but the command cannot use): status 1, the message on
// standard error and the command's help on standard output, as for the
// parser's refusals.
struct CommandLineRefusal : utils::ErrorDetail {};

// Writes `text` to standard output and flushes it; a failure reads "Cannot
// write <what>: <system reason>".
utils::Status WriteStdout(std::string_view text, std::string_view what);

// The error of a command whose work this build does not do yet.
inline utils::Error NotInThisBuild(std::string_view command) {
  return utils::Error(std::string(command) + " is not available in this build");
}

}  // namespace pm::cmd
