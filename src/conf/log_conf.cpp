/*
 * Picks one backend from LogTo and shares it among the loggers, with the optional ones silenced
 * unless their flag is on.
 */
#include "conf/config.h"

namespace pm::conf {

utils::Status LogConf::InitLogger(const std::string& syslog_socket) {
  const logging::Level level = logging::LevelByName(LogLevel).value_or(logging::Level::kInfo);

  std::shared_ptr<logging::Backend> shared;
  if (LogTo.empty() || LogTo == "stdout") {
    shared = std::make_shared<logging::FileBackend>(logging::StdoutSink());
  } else if (LogTo == "stderr") {
    shared = std::make_shared<logging::FileBackend>(logging::StderrSink());
  } else if (LogTo == "syslog") {
    PM_TRY_ASSIGN(const int facility, logging::SyslogFacilityByName(SysLogFacility));
    PM_TRY_ASSIGN(shared, logging::SyslogBackend::Open(facility, "plovo-manager", syslog_socket));
  } else {
    auto opened = logging::NewFileBackend(LogTo);
    if (opened.error)
      return opened.error->WithMessage("Could not open log file: " + opened.error->message());
    shared = std::move(opened.backend);
  }
  // The failing branches have returned by now, so an error leaves backend and the loggers as they
  // were.
  backend = shared;

  for (const char* name : {"server", "jobs", "ldap"}) {
    logging::Logger& logger = logging::GetLogger(name);
    logger.SetBackend({shared});
    logger.SetLevel(level);
  }
  // A logger that is switched off gets a backend that does nothing, which also replaces the one an
  // earlier call gave it.
  auto optional = [&](bool on) -> std::shared_ptr<logging::Backend> {
    return on ? shared : std::make_shared<logging::NoopBackend>();
  };
  logging::GetLogger("database").SetBackend({optional(LogSqlStatements)});
  logging::GetLogger("http").SetBackend({optional(LogHttpRequests)});
  return {};
}

}  // namespace pm::conf
