#include "commands.h"

namespace pm::cmd {

utils::Status DbDumpCommand::Execute(const Args&) { return NotInThisBuild("db dump"); }

}  // namespace pm::cmd
