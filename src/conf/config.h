// The process's configuration: option groups filled by the command line
// and the configuration file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conf/error.h"
#include "conf/ini.h"
#include "conf/option.h"
#include "logging/logging.h"
#include "logging/syslog.h"
#include "utils/result.h"
#include "utils/time.h"

namespace pm::conf {

enum class SqlDialect { kNone, kPostgres, kSqlite };

struct DbConf {
  std::string Type;  // "postgres" or "sqlite3"; no option, no key
  std::string Host;
  std::uint16_t Port = 0;
  bool Ssl = false;
  std::string User;
  std::string Password;
  std::string Name;

  // "host=%s port=%d dbname=%s user=%s password='%s' sslmode=%s" for
  // postgres, the file name for sqlite3, "" otherwise.
  std::string ConnectionString() const;
  // The same settings as libpq keywords (host, port, dbname, user, password,
  // sslmode); libpq takes an empty value as not set.
  std::vector<std::pair<std::string, std::string>> ConnectionParams() const;
  SqlDialect Dialect() const;
};

struct ServerConf {
  std::string Address;
  std::int64_t Port = 0;
  std::string TlsKey;
  std::string TlsCert;

  // "address:port", 127.0.0.1 for an empty address and 80 for port 0.
  std::string Addr() const;
};

struct Q37Conf {
  std::string DesKey;
  std::string OutDir;
  std::string Q37Cmd;
  std::string DiffusionRule;
  std::string ClientName;
  std::string RestSigningKey;
  std::string RootCA;
  utils::Duration RestTimeout{0};
  utils::Duration HistoryRefresh{0};
  utils::Duration HistoryRefreshLimit{0};
  std::string SyncPasswordSuffix;
};

struct LogConf {
  std::string LogTo;
  std::string LogLevel;
  std::string SysLogFacility;
  bool LogSqlStatements = false;
  bool LogHttpRequests = false;
  // The shared destination InitLogger made.
  std::shared_ptr<logging::Backend> backend;

  // Sets up the loggers "server", "jobs" and "ldap" (the destination of
  // LogTo at LogLevel, INFO when it names no level), and "database" and
  // "http" (that destination when their flag is on, else nothing). On a
  // failure no logger is changed. `syslog_socket` is where "syslog" writes.
  utils::Status InitLogger(const std::string& syslog_socket = std::string(logging::kSyslogSocket));
};

struct LocaleConf {
  std::string Language;
  std::string Timezone;
};

struct ConfFile {
  Action ConfigFile;  // -c FILE
};

struct Versions {
  std::string Num;
  std::string Date;
  std::string Commit;
};

// The one configuration of the process. Its members carry the names of
// their types, so those types are spelled in full inside it.
struct GlobalConfig {
  conf::DbConf DbConf;
  conf::ServerConf ServerConf;
  conf::Q37Conf Q37Conf;
  conf::LogConf LogConf;
  conf::ConfFile ConfFile;
  conf::Versions Versions;
  conf::LocaleConf LocaleConf;
};

// Every group with its defaults; `action` runs for -c FILE.
GlobalConfig NewConfig(Action action);

// The one configuration of the process. The program fills it while it
// reads its command line, before any thread starts; afterwards it is only
// read, without locks.
GlobalConfig& Global();

// The option groups, declared once for the command line and the file; each
// binds to the record given, which must stay in place while it is used.
Group ConfFileOptions(ConfFile& record);
Group ServerOptions(ServerConf& record);
Group DbOptions(DbConf& record);
Group Q37Options(Q37Conf& record);
Group LogOptions(LogConf& record);
Group LocaleOptions(LocaleConf& record);

// The file parser over the groups of `config`: sections "log", "locale",
// "server", "db" and "q37", in the order the file is written. Its
// ParseFile is parseConf, Dump dumpConf and Update updateConf.
IniParser NewFileParser(GlobalConfig& config);

}  // namespace pm::conf
