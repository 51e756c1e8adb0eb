// What the build fixed: the version number, the build date and the commit,
// and the toolchain, system and processor the program was built for.
#pragma once

#include <string>
#include <string_view>

#include "utils/time.h"

namespace pm::cmd {

extern const char kBuildVersion[];  // "0.12.1"
extern const char kBuildDate[];     // RFC 3339, the time of the build
extern const char kBuildCommit[];   // 40 lower-case hexadecimal digits

struct BuildValues {
  std::string Num;
  std::string Date;
  std::string Commit;
};

// The build's values; a build that recorded no date shows the start time
// of the process in local time.
BuildValues StartupBuildValues();
BuildValues MakeBuildValues(std::string num, std::string date, std::string commit,
                            const utils::Time& started);

std::string Toolchain();             // "gcc-12.2.0"
std::string_view OperatingSystem();  // "linux"
std::string_view Architecture();     // "amd64"
std::string_view Compiler();         // "g++"

}  // namespace pm::cmd
