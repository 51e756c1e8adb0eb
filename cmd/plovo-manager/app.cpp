/*
 * Builds the command tree and turns one command line into an exit status. The constructor resets
 * the process-wide configuration and registers the commands, tying their options to fields of the
 * command objects or of that configuration. `Run` then parses the line, which fills those fields,
 * and calls the command reached, which reads them through the pointers set at registration. The
 * closures and pointers refer to members of the `App`, so it must stay in place and outlive its
 * parser's use.
 */
#include "app.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "logging/logging.h"

namespace pm::cmd {
namespace {

// Flushes at once, so that texts sent to stdout and stderr in turn come out in the order of the
// calls.
void Print(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// The table holds pointers to members, not addresses inside one object, so it is built once and
// serves any command object; `c` supplies the object. The option tables below work the same way.
conf::Group BuImportOptions(BuImportCommand& c) {
  static const std::vector<conf::OptionDecl<BuImportCommand>> decls = {
      {&BuImportCommand::Input,
       {.field = "Input",
        .short_name = 'i',
        .long_name = "input",
        .value_name = "INPUT",
        .description = "The source file to import data"}},
      {&BuImportCommand::Type,
       {.field = "Type",
        .short_name = 't',
        .long_name = "type",
        .value_name = "TYPE",
        .description = "The type of data to import (supported: template)"}},
      {&BuImportCommand::Format,
       {.field = "Format",
        .short_name = 'f',
        .long_name = "format",
        .value_name = "FORMAT",
        .description = "The format of the source file (supported: yaml)",
        .default_value = "yaml"}},
      {&BuImportCommand::Conflict,
       {.field = "Conflict",
        .long_name = "conflict",
        .value_name = "CONFLICT",
        .description = "The behaviour if conflict (supported: overwrite, error, ignore)",
        .default_value = "error",
        .choices = {"overwrite", "error", "ignore"}}},
      {&BuImportCommand::UpdateRules,
       {.field = "UpdateRules",
        .long_name = "updateRules",
        .description = "Update rules after the import of the template"}},
  };
  return conf::MakeGroup("import", c, decls);
}

// Here `-i` means `--include`, while for the import it means `--input`. The groups belong to
// different commands, so the short names do not meet.
conf::Group BuExportOptions(BuExportCommand& c) {
  static const std::vector<conf::OptionDecl<BuExportCommand>> decls = {
      {&BuExportCommand::Destination,
       {.field = "Destination",
        .short_name = 'o',
        .long_name = "output",
        .value_name = "Output",
        .description = "The output file to export data"}},
      {&BuExportCommand::Include,
       {.field = "Include",
        .short_name = 'i',
        .long_name = "include",
        .value_name = "INCLUDE",
        .description = "The type of data to export (supported: template)"}},
      {&BuExportCommand::Format,
       {.field = "Format",
        .short_name = 'f',
        .long_name = "format",
        .value_name = "FORMAT",
        .description = "The format of the output file (supported: yaml)",
        .default_value = "yaml"}},
  };
  return conf::MakeGroup("export", c, decls);
}

// The names differ on purpose of use: `--update FILE` lands in the field `Outfile`.
conf::Group ConfOptions(ConfCommand& c) {
  static const std::vector<conf::OptionDecl<ConfCommand>> decls = {
      {&ConfCommand::Outfile,
       {.field = "Outfile", .short_name = 'u', .long_name = "update", .value_name = "FILE"}},
  };
  return conf::MakeGroup("conf", c, decls);
}

// The only table here with a required option: the password has no default, whereas the engine
// falls back to postgres.
conf::Group DbDumpOptions(DbDumpCommand& c) {
  static const std::vector<conf::OptionDecl<DbDumpCommand>> decls = {
      {&DbDumpCommand::Engine,
       {.field = "Engine",
        .short_name = 'e',
        .long_name = "engine",
        .value_name = "ENGINE",
        .description = "The target database engine for the dump (supported: sqlite3, postgres)",
        .default_value = "postgres"}},
      {&DbDumpCommand::InitialPassword,
       {.field = "InitialPassword",
        .long_name = "initial-password",
        .value_name = "PASSWORD",
        .description = "The initial password of the administrator account the script creates",
        .required = true}},
  };
  return conf::MakeGroup("dump", c, decls);
}

}  // namespace

// The flush is part of the check because `fwrite` may only fill the buffer: a full disk or a
// closed pipe can show up as late as `fflush`.
utils::Status WriteStdout(std::string_view text, std::string_view what) {
  // Cleared first so that an error left by an earlier call is not reported as this one's; if it is
  // still 0 after a failure, the message says "short write".
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    // Saved before the calls below, which may change `errno`.
    const int err = errno;
    // The stream's error mark stays set until cleared, and would make later checks of stdout
    // report this old failure.
    std::clearerr(stdout);
    return utils::Error("Cannot write " + std::string(what) + ": " +
                        (err != 0 ? std::strerror(err) : "short write"));
  }
  return {};
}

// Members are initialized in the order of their declaration: `config_` binds to the global
// configuration after it is overwritten, then `file_` is built on it. The callback reaches
// `file_`, which does not exist yet at that point, so it may be called only once construction has
// passed it. A second `App` in the same process overwrites the configuration the first one refers
// to.
App::App(std::string program)
    : build_(StartupBuildValues()),
      config_(conf::Global() = conf::NewConfig(
                  [this](const std::string& path) { return file_.ParseFile(path); })),
      file_(conf::NewFileParser(config_)),
      parser_(std::move(program)) {
  logging::GetLogger("default");
  Register();
}

void App::Register() {
  conf::GlobalConfig& g = config_;
  // Captures the command by reference, so `Execute` sees the values parsing has put into that very
  // member.
  auto run = [](auto& command) {
    return [&command](const Args& args) { return command.Execute(args); };
  };
  // The global groups a command reads the configuration through, in the
  // order its help lists them.
  enum GroupOf { kConfFile, kServer, kQ37, kDb, kLog, kLocale };
  // Binds the groups to the fields of the global configuration, so an option given on the line is
  // visible through every command's `config` pointer. The list's order is kept: `{kConfFile, kDb}`
  // adds the configuration file group, then the database group.
  auto attach = [&](conf::Command& c, std::initializer_list<GroupOf> groups) {
    for (GroupOf group : groups) {
      switch (group) {
        case kConfFile:
          c.AddGroup(conf::ConfFileOptions(g.ConfFile));
          break;
        case kServer:
          c.AddGroup(conf::ServerOptions(g.ServerConf));
          break;
        case kQ37:
          c.AddGroup(conf::Q37Options(g.Q37Conf));
          break;
        case kDb:
          c.AddGroup(conf::DbOptions(g.DbConf));
          break;
        case kLog:
          c.AddGroup(conf::LogOptions(g.LogConf));
          break;
        case kLocale:
          c.AddGroup(conf::LocaleOptions(g.LocaleConf));
          break;
      }
    }
  };
  conf::Command& root = parser_.root();

  conf::Command& backup = root.AddCommand("backup", "Backup utils", "Some utils to handle backup");
  // Only the address is stored here; the configuration is read when the command executes, after
  // parsing.
  bu_import_.config = &g;
  conf::Command& import = backup.AddCommand("import", "import data from file",
                                            "Import data from file.", run(bu_import_));
  import.AddGroup(BuImportOptions(bu_import_));
  // Attached after the command's own group, so the help lists the import's options first.
  attach(import, {kConfFile, kServer, kQ37, kDb, kLog});
  bu_export_.config = &g;
  conf::Command& export_ =
      backup.AddCommand("export", "export data to file", "Export data to file.", run(bu_export_));
  export_.AddGroup(BuExportOptions(bu_export_));
  attach(export_, {kConfFile, kServer, kQ37, kDb, kLog});

  // This command works on the file parser itself and gets no pointer to the configuration.
  conf_.file = &file_;
  root.AddCommand("conf", "Conf handling tools", "Helpers to dump and update configuration files",
                  run(conf_))
      .AddGroup(ConfOptions(conf_));

  conf::Command& db = root.AddCommand("db", "Database utils", "Some utils to handle database");
  db_dump_.config = &g;
  conf::Command& dump = db.AddCommand("dump", "Dumps database creation script",
                                      "Dumps database creation script.", run(db_dump_));
  dump.AddGroup(DbDumpOptions(db_dump_));
  attach(dump, {kConfFile, kDb});
  // Not passed through `attach`, because these locale options fill the dump command's own
  // `LocaleConf` and leave the global one untouched.
  dump.AddGroup(conf::LocaleOptions(db_dump_.LocaleConf));
  db_sync_.config = &g;
  const std::string sync_text = "Synchronizes the database with an external referential";
  attach(db.AddCommand("sync", sync_text, sync_text, run(db_sync_)), {kConfFile, kDb, kQ37, kLog});

  push_.config = &g;
  attach(root.AddCommand("push", "", "", run(push_)), {kConfFile});

  server_.config = &g;
  server_.build = &build_;
  // The one command that takes the global locale group, and with it all six.
  attach(
      root.AddCommand("server", "Handles the web server", "Handles the web server", run(server_)),
      {kConfFile, kServer, kQ37, kDb, kLog, kLocale});

  version_.build = &build_;
  root.AddCommand("version", "Print the version", "Print the version and exit", run(version_));
}

// Parse failures and command failures are told apart by the type of the error, tested from the
// most specific to the fallback 100. Messages go to stderr, help texts to stdout.
int App::Run(const std::vector<std::string>& args) {
  auto invocation = parser_.Parse(args);
  if (!invocation.ok()) {
    const utils::Error& err = invocation.error();
    // The parser delivers a request for help as an error whose message is the help text; it is
    // handled first because it counts as success.
    if (err.Is<conf::HelpRequested>()) {
      Print(stdout, err.message());
      return 0;
    }
    Print(stderr, err.message() + "\n");
    // The error's code is itself the exit status, and no help is shown, since the trouble lies in
    // a configuration file and not in the line.
    if (const auto* c = err.As<conf::ErrorType>()) return static_cast<int>(c->Code);
    if (const auto* p = err.As<conf::ParseError>()) {
      // Shows the help of the command the parse error names, which need not be the root.
      Print(stdout, parser_.Help(*p->command));
      return 1;
    }
    return 100;
  }
  auto status = invocation->command->Run(invocation->args);
  if (status.ok()) return 0;
  Print(stderr, status.error().message() + "\n");
  // A command can still refuse its line after parsing succeeded; this gives the same result as a
  // parse error: message, help and status 1.
  if (status.error().Is<CommandLineRefusal>()) {
    Print(stdout, parser_.Help(*invocation->command));
    return 1;
  }
  if (const auto* c = status.error().As<conf::ErrorType>()) return static_cast<int>(c->Code);
  return 100;
}

}  // namespace pm::cmd
