/*
 * Binds the settings records to tables of options and turns the database and server settings into
 * connection and address strings. Each table function joins a static list of member pointers with
 * the record it is given, so NewConfig can apply the initial values to a local record and
 * NewFileParser can later bind the same options to the final one. A group stays tied to its
 * record, so it must be made again for a copied or moved configuration.
 */
#include "conf/config.h"

#include <fmt/format.h>

#include <cstdlib>

namespace pm::conf {
namespace {

// The password as a single-quoted value of a PostgreSQL connection string.
std::string EscapePassword(std::string_view password) {
  std::string out;
  for (char c : password) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string DbConf::ConnectionString() const {
  if (Type == "postgres") {
    return fmt::format("host={} port={} dbname={} user={} password='{}' sslmode={}", Host, Port,
                       Name, User, EscapePassword(Password), Ssl ? "require" : "disable");
  }
  if (Type == "sqlite3") return Name;
  return "";
}

// Values go in as they are, the password unescaped, because each stands apart and there is no
// surrounding text to break. Type is not looked at: six pairs come back even for sqlite3.
std::vector<std::pair<std::string, std::string>> DbConf::ConnectionParams() const {
  return {{"host", Host}, {"port", std::to_string(Port)}, {"dbname", Name},
          {"user", User}, {"password", Password},         {"sslmode", Ssl ? "require" : "disable"}};
}

// Tests the same two names as ConnectionString; a new Type has to be added to both.
SqlDialect DbConf::Dialect() const {
  if (Type == "postgres") return SqlDialect::kPostgres;
  if (Type == "sqlite3") return SqlDialect::kSqlite;
  return SqlDialect::kNone;
}

std::string ServerConf::Addr() const {
  return fmt::format("{}:{}", Address.empty() ? "127.0.0.1" : Address, Port == 0 ? 80 : Port);
}

// The field is an Action, so reading -c calls a function with FILE in place of storing it. There
// is no initial text; NewConfig sets the action directly.
Group ConfFileOptions(ConfFile& record) {
  static const std::vector<OptionDecl<ConfFile>> decls = {
      {&ConfFile::ConfigFile,
       {.field = "ConfigFile",
        .short_name = 'c',
        .long_name = "config",
        .value_name = "FILE",
        .description = "Reads options in FILE"}},
  };
  return MakeGroup("ConfFile", record, decls);
}

Group ServerOptions(ServerConf& record) {
  // The starting values use .initial, which NewConfig puts in before a line is read. A
  // .default_value is put in after the whole line and could replace an address or port that -c
  // FILE had just loaded. The list is built on the first call and then reused.
  static const std::vector<OptionDecl<ServerConf>> decls = {
      {&ServerConf::Address,
       {.field = "Address",
        .short_name = 'a',
        .long_name = "address",
        .value_name = "HOST",
        .description = "bind to HOST address",
        .initial = "127.0.0.1"}},
      {&ServerConf::Port,
       {.field = "Port",
        .short_name = 'p',
        .long_name = "port",
        .value_name = "PORT",
        .description = "use PORT",
        .initial = "8080"}},
      {&ServerConf::TlsKey,
       {.field = "TlsKey",
        .long_name = "ssl-key",
        .value_name = "KEY",
        .description = "Path to the SSL/TLS Key"}},
      {&ServerConf::TlsCert,
       {.field = "TlsCert",
        .long_name = "ssl-cert",
        .value_name = "CERT",
        .description = "Path to the SSL/TLS certificate"}},
  };
  return MakeGroup("server", record, decls);
}

// Type has no entry, so it cannot be set through this group. Ssl has no initial text and stays
// false until it is set. Port is a uint16_t, so 65535 is the largest value it can hold.
Group DbOptions(DbConf& record) {
  static const std::vector<OptionDecl<DbConf>> decls = {
      {&DbConf::Host,
       {.field = "Host",
        .long_name = "db-host",
        .value_name = "HOST",
        .description = "The host to connect to",
        .initial = "localhost"}},
      {&DbConf::Port,
       {.field = "Port",
        .long_name = "db-port",
        .value_name = "PORT",
        .description = "The port to bind to",
        .initial = "5432"}},
      {&DbConf::Ssl,
       {.field = "Ssl", .long_name = "db-ssl", .description = "Whether or not to use SSL"}},
      {&DbConf::User,
       {.field = "User",
        .long_name = "db-user",
        .value_name = "USER",
        .description = "The user to sign in as"}},
      {&DbConf::Password,
       {.field = "Password",
        .long_name = "db-password",
        .value_name = "PASSWORD",
        .description = "The user's password"}},
      {&DbConf::Name,
       {.field = "Name",
        .long_name = "db-name",
        .value_name = "NAME",
        .description = "The name of the database to use"}},
  };
  return MakeGroup("db", record, decls);
}

// The three periods are written as a number and a unit and stored as durations: 5s, 5m for five
// minutes, and 720h for thirty days. The other fields have no initial text and stay empty until
// set.
Group Q37Options(Q37Conf& record) {
  static const std::vector<OptionDecl<Q37Conf>> decls = {
      {&Q37Conf::DesKey,
       {.field = "DesKey",
        .long_name = "q37-deskey",
        .value_name = "FILE",
        .description = "The DES key to use when encrypting passwords"}},
      {&Q37Conf::OutDir,
       {.field = "OutDir",
        .long_name = "q37-outdir",
        .value_name = "DIR",
        .description = "The directory where generated conf archives must be written"}},
      {&Q37Conf::Q37Cmd,
       {.field = "Q37Cmd",
        .long_name = "q37-cmd",
        .value_name = "COMMAND",
        .description = "The command to use to deploy the configuration to the server"}},
      {&Q37Conf::DiffusionRule,
       {.field = "DiffusionRule",
        .long_name = "q37-diffusion-rule",
        .value_name = "RULE",
        .description = "The template to use to deploy the configuration to the server"}},
      {&Q37Conf::ClientName,
       {.field = "ClientName",
        .long_name = "q37-client-name",
        .value_name = "NAME",
        .description = "The name of the Plovo Q37 client that Plovo Manager uses"}},
      {&Q37Conf::RestSigningKey,
       {.field = "RestSigningKey",
        .long_name = "q37-rest-signing-key",
        .value_name = "PATH",
        .description = "The path to the file containing the key to sign REST requests"}},
      {&Q37Conf::RootCA,
       {.field = "RootCA",
        .long_name = "q37-rest-root-ca",
        .value_name = "PATH",
        .description = "The path to the file containing the certification chain of Plovo Q37 "
                       "Servers (PEM format)"}},
      {&Q37Conf::RestTimeout,
       {.field = "RestTimeout",
        .long_name = "q37-rest-timeout",
        .value_name = "DELAY",
        .description = "The period to wait for answers for REST requests",
        .initial = "5s"}},
      {&Q37Conf::HistoryRefresh,
       {.field = "HistoryRefresh",
        .long_name = "q37-history-refresh",
        .value_name = "DELAY",
        .description = "The delay between two queries to update a server's transfer history",
        .initial = "5m"}},
      {&Q37Conf::HistoryRefreshLimit,
       {.field = "HistoryRefreshLimit",
        .long_name = "q37-history-refresh-limit",
        .value_name = "LIMIT",
        .description =
            "When a server history is refreshed, at most LIMIT time is asked to Q37 servers",
        .initial = "720h"}},
      {&Q37Conf::SyncPasswordSuffix,
       {.field = "SyncPasswordSuffix",
        .long_name = "q37-sync-password-suffix",
        .value_name = "SUFFIX",
        .description =
            "The suffix appended to an imported partner's host id to form its initial Q37 "
            "password"}},
  };
  return MakeGroup("q37", record, decls);
}

// The level and destination are kept as text here and given their meaning by InitLogger. The
// backend member has no entry, as it is made at run time and is not a setting.
Group LogOptions(LogConf& record) {
  static const std::vector<OptionDecl<LogConf>> decls = {
      {&LogConf::LogTo,
       {.field = "LogTo",
        .long_name = "log-to",
        .value_name = "LOGFILE",
        .description = "Write logs to LOGFILE. iIf LOGFILE has the value syslog, it writes to "
                       "the hosts syslog daemon",
        .initial = "stdout"}},
      {&LogConf::LogLevel,
       {.field = "LogLevel",
        .long_name = "log-level",
        .value_name = "LEVEL",
        .description = "Logs only messages with a criticity of at least LEVEL",
        .initial = "INFO"}},
      {&LogConf::SysLogFacility,
       {.field = "SysLogFacility",
        .long_name = "log-syslog-facility",
        .value_name = "FACILITY",
        .description = "If LogTo is set to syslog, the given facility will be used (defaults to "
                       "daemon)",
        .initial = "local0"}},
      {&LogConf::LogSqlStatements,
       {.field = "LogSqlStatements",
        .long_name = "log-sql-statements",
        .description = "Logs SQL queries"}},
      {&LogConf::LogHttpRequests,
       {.field = "LogHttpRequests",
        .long_name = "log-http-requests",
        .description = "Logs HTTP requests"}},
  };
  return MakeGroup("log", record, decls);
}

// Neither entry lists choices, so the table itself does not restrict the language or zone name.
Group LocaleOptions(LocaleConf& record) {
  static const std::vector<OptionDecl<LocaleConf>> decls = {
      {&LocaleConf::Language,
       {.field = "Language",
        .long_name = "locale-language",
        .value_name = "LANGUAGE",
        .description = "The default language of the application",
        .initial = "en-us"}},
      {&LocaleConf::Timezone,
       {.field = "Timezone",
        .long_name = "locale-timezone",
        .value_name = "TIMEZONE",
        .description = "The timezone used to report aggregation",
        .initial = "UTC"}},
  };
  return MakeGroup("locale", record, decls);
}

// The first call makes it with empty members, not with the values of NewConfig: the server port is
// 0 until the program assigns a filled configuration.
GlobalConfig& Global() {
  // It is never deleted, so the reference stays valid even while static objects are destroyed at
  // exit.
  static auto* config = new GlobalConfig();
  return *config;
}

GlobalConfig NewConfig(Action action) {
  GlobalConfig config;
  // Set by hand, since DbOptions has no entry for it; left empty, ConnectionString would return
  // "".
  config.DbConf.Type = "postgres";
  // The declared initial values are well-formed; a failure is a broken table.
  auto apply = [](Group g) {
    if (!g.ApplyInitial().ok()) std::abort();
  };
  // Each group lives just for its call, so none is left tied to this local record once it is
  // returned.
  apply(ServerOptions(config.ServerConf));
  apply(DbOptions(config.DbConf));
  apply(Q37Options(config.Q37Conf));
  apply(LogOptions(config.LogConf));
  apply(LocaleOptions(config.LocaleConf));
  config.ConfFile.ConfigFile = std::move(action);
  return config;
}

IniParser NewFileParser(GlobalConfig& config) {
  std::vector<IniSection> sections;
  // Each section writes into a member of `config`, which therefore has to outlive the parser
  // returned. There is no section for ConfFile, so -c has no counterpart in the file.
  sections.push_back({"log", true, true, LogOptions(config.LogConf)});
  sections.push_back({"locale", true, true, LocaleOptions(config.LocaleConf)});
  sections.push_back({"server", false, false, ServerOptions(config.ServerConf)});
  sections.push_back({"db", false, false, DbOptions(config.DbConf)});
  sections.push_back({"q37", false, false, Q37Options(config.Q37Conf)});
  return IniParser(std::move(sections));
}

}  // namespace pm::conf
