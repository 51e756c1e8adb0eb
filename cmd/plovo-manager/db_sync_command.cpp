#include "commands.h"

namespace pm::cmd {

utils::Status DbSyncCommand::Execute(const Args&) { return NotInThisBuild("db sync"); }

}  // namespace pm::cmd
