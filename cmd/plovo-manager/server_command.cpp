#include "commands.h"

namespace pm::cmd {

utils::Status ServerCommand::Execute(const Args&) { return NotInThisBuild("server"); }

}  // namespace pm::cmd
