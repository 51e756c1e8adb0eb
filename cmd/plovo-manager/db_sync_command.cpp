#include <iostream>

#include "commands.h"
#include "sync/sync.h"

namespace pm::cmd {

utils::Status DbSyncCommand::Execute(const Args&) {
  // The import always logs to standard output; its progress lines go to
  // standard error.
  config->LogConf.LogTo.clear();
  PM_TRY(config->LogConf.InitLogger());
  return sync::Run(*config, std::cerr);
}

}  // namespace pm::cmd
