#include "commands.h"

namespace pm::cmd {

utils::Status BuImportCommand::Execute(const Args&) { return NotInThisBuild("backup import"); }

utils::Status BuExportCommand::Execute(const Args&) { return NotInThisBuild("backup export"); }

}  // namespace pm::cmd
