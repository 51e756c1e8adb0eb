#include <mutex>

#include "commands.h"
#include "push/push.h"

namespace pm::cmd {

utils::Status PushCommand::Execute(const Args&) {
  // The push always logs to standard output; the logger "push" keeps its
  // own destination there at every level.
  config->LogConf.LogTo.clear();
  PM_TRY(config->LogConf.InitLogger());
  std::lock_guard lock(push::PushLock());
  return push::Run(*config);
}

}  // namespace pm::cmd
