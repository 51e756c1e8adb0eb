// The program: start-up, the command tree, and the exit status of a run.
#pragma once

#include <string>
#include <vector>

#include "build_values.h"
#include "commands.h"
#include "conf/cmdline.h"
#include "conf/config.h"
#include "conf/ini.h"

namespace pm::cmd {

class App {
 public:
  // `program` is the name usage lines show.
  explicit App(std::string program);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Parses `args` (without the program name), runs the command reached and
  // returns the exit status: 0, 1 for a refused line, 10 or 11 for a
  // configuration file error, 100 for any other failure of a command.
  int Run(const std::vector<std::string>& args);

  conf::GlobalConfig& config() { return config_; }
  conf::Parser& parser() { return parser_; }

 private:
  void Register();

  BuildValues build_;
  conf::GlobalConfig& config_;  // the process-wide one
  conf::IniParser file_;
  conf::Parser parser_;

  BuImportCommand bu_import_;
  BuExportCommand bu_export_;
  ConfCommand conf_;
  DbDumpCommand db_dump_;
  DbSyncCommand db_sync_;
  PushCommand push_;
  ServerCommand server_;
  VersionCommand version_;
};

}  // namespace pm::cmd
