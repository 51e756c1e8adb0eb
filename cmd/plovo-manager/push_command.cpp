#include "commands.h"

namespace pm::cmd {

utils::Status PushCommand::Execute(const Args&) { return NotInThisBuild("push"); }

}  // namespace pm::cmd
