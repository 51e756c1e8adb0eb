// The command-line parser on any words (the input split at NUL bytes),
// over a tree with every option group and each kind of own option. The
// configuration action reads its value as the text of a file.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "conf/cmdline.h"
#include "conf/config.h"

namespace {

// Target of the dump and import options. One object serves both commands, since the option tables
// name its members by pointer.
struct Own {
  std::string engine, password, conflict, file;
  bool update_rules = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pm::conf;
  // One empty word is there from the start, so back() is valid on the first byte. The bytes "a",
  // NUL, "b" give two words, and an ending NUL gives an empty last word.
  std::vector<std::string> args(1);
  // The loop ends as soon as the 64th word is opened, so that word stays empty and the rest of the
  // input is ignored.
  for (std::size_t i = 0; i < size && args.size() < 64; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back() += static_cast<char>(data[i]);
    }
  }
  // Without this an empty input would be one empty word instead of no words.
  if (size == 0) args.clear();

  GlobalConfig config;
  IniParser file = NewFileParser(config);
  // The action captures file by reference, so the parser has to exist before NewConfig is called.
  // The result is assigned into the same config object the parser was made from.
  config = NewConfig([&](const std::string& text) { return file.ParseText(text, "fuzz.ini"); });
  Own own;
  static const std::vector<OptionDecl<Own>> dump_options = {
      {&Own::engine,
       {.field = "Engine", .short_name = 'e', .long_name = "engine", .default_value = "postgres"}},
      {&Own::password,
       {.field = "InitialPassword", .long_name = "initial-password", .required = true}},
  };
  static const std::vector<OptionDecl<Own>> import_options = {
      {&Own::conflict,
       {.field = "Conflict",
        .long_name = "conflict",
        .default_value = "error",
        .choices = {"overwrite", "error", "ignore"}}},
      {&Own::update_rules, {.field = "UpdateRules", .long_name = "updateRules"}},
      {&Own::file, {.field = "Input", .short_name = 'i', .long_name = "input"}},
  };
  auto ok = [](const std::vector<std::string>&) { return pm::utils::Status(); };

  Parser parser("plovo-manager");
  Command& root = parser.root();
  Command& server = root.AddCommand("server", "Handles the web server", "", ok);
  server.AddGroup(ConfFileOptions(config.ConfFile));
  server.AddGroup(ServerOptions(config.ServerConf));
  server.AddGroup(Q37Options(config.Q37Conf));
  server.AddGroup(DbOptions(config.DbConf));
  server.AddGroup(LogOptions(config.LogConf));
  server.AddGroup(LocaleOptions(config.LocaleConf));
  Command& db = root.AddCommand("db", "Database utils", "");
  LocaleConf dump_locale;
  Command& dump = db.AddCommand("dump", "", "", ok);
  dump.AddGroup(MakeGroup("dump", own, dump_options));
  dump.AddGroup(ConfFileOptions(config.ConfFile));
  dump.AddGroup(LocaleOptions(dump_locale));
  db.AddCommand("sync", "", "", ok).AddGroup(DbOptions(config.DbConf));
  Command& backup = root.AddCommand("backup", "", "");
  backup.AddCommand("import", "", "", ok).AddGroup(MakeGroup("import", own, import_options));
  root.AddCommand("version", "Print the version", "", ok);

  auto r = parser.Parse(args);
  if (r.ok()) {
    // db and backup are added without a function to run, so stopping at one of them must come back
    // as an error, not as a success.
    if (r->command == nullptr || !r->command->runnable()) std::abort();
    (void)parser.Help(*r->command);
    return 0;
  }
  if (const auto* help = r.error().As<HelpRequested>()) {
    if (r.error().message() != parser.Help(*help->command)) std::abort();
  } else if (const auto* refused = r.error().As<ParseError>()) {
    if (r.error().message().empty()) std::abort();
    (void)parser.Help(*refused->command);
  } else if (!r.error().Is<ErrorType>()) {
    // The one other error allowed is ErrorType, which the configuration action gives when its text
    // is refused.
    std::abort();
  }
  return 0;
}
