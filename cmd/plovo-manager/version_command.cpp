#include <fmt/format.h>

#include <cstdio>

#include "commands.h"

namespace pm::cmd {

utils::Status VersionCommand::Execute(const Args&) {
  fmt::print("Plovo Manager {} ({} - {}) [{} {}/{} {}]\n", build->Num, build->Date, build->Commit,
             Toolchain(), OperatingSystem(), Architecture(), Compiler());
  std::fflush(stdout);
  return {};
}

}  // namespace pm::cmd
