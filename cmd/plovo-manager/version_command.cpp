/*
 * Prints one line made of the build's values and the names of the toolchain, system, processor and
 * compiler.
 */
#include <fmt/format.h>

#include "commands.h"

namespace pm::cmd {

utils::Status VersionCommand::Execute(const Args&) {
  return WriteStdout(
      fmt::format("Plovo Manager {} ({} - {}) [{} {}/{} {}]\n", build->Num, build->Date,
                  build->Commit, Toolchain(), OperatingSystem(), Architecture(), Compiler()),
      "the version");
}

}  // namespace pm::cmd
