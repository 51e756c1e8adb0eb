// A log destination that sends each record to the host's syslog daemon
// over its local socket.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "logging/logging.h"
#include "utils/result.h"

namespace pm::logging {

inline constexpr std::string_view kSyslogSocket = "/dev/log";

// "kern", "user", "mail", "daemon", "auth", "syslog", "lpr", "news", "uucp",
// "cron", "authpriv", "ftp", "local0" to "local7"; otherwise the error
// "Invalid syslog facility %s".
utils::Result<int> SyslogFacilityByName(std::string_view name);
// DEBUG debug, INFO info, WARNING warning, ERROR err, CRITICAL crit,
// FATAL alert.
int SyslogSeverity(Level level);
// The line without its date, which the log adds: "[INFO    ] server: text".
std::string SyslogFormat(const Record& record);

class SyslogBackend final : public Backend {
 public:
  // Connects to the socket at `socket_path`, a datagram socket or else a
  // stream socket. Each record is sent as
  // "<priority>Mmm dd hh:mm:ss tag[pid]: line"; a failed send connects
  // again once (the daemon may have restarted).
  static utils::Result<std::shared_ptr<SyslogBackend>> Open(
      int facility, std::string tag, std::string socket_path = std::string(kSyslogSocket));
  SyslogBackend(const SyslogBackend&) = delete;
  SyslogBackend& operator=(const SyslogBackend&) = delete;
  ~SyslogBackend() override;

  Level level() const override;
  utils::Status Reopen() override;
  void SetFormatter(Formatter formatter) override;
  void SetLevel(Level level) override;
  utils::Status Write(const Record& record) override;

 private:
  SyslogBackend(int facility, std::string tag, std::string socket_path);
  utils::Status ConnectLocked();
  utils::Status SendLocked(std::string_view message);

  mutable std::mutex mu_;
  int facility_;
  std::string tag_;
  std::string path_;
  int fd_ = -1;
  bool stream_ = false;
  Formatter formatter_ = SyslogFormat;
  Level level_ = Level::kDebug;
};

}  // namespace pm::logging
