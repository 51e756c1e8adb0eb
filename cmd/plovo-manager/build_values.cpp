/*
 * Describes the running program: the version, date and commit recorded at build time, plus names
 * the preprocessor picks from the compiler's predefined macros. The names are settled at compile
 * time; only an empty date is replaced at run time, by the given start time.
 */
#include "build_values.h"

#include <fmt/format.h>

#include "utils/time.h"

namespace pm::cmd {

BuildValues MakeBuildValues(std::string num, std::string date, std::string commit,
                            const utils::Time& started) {
  if (date.empty()) date = started.RFC3339();
  return {std::move(num), std::move(date), std::move(commit)};
}

BuildValues StartupBuildValues() {
  return MakeBuildValues(kBuildVersion, kBuildDate, kBuildCommit, utils::Time::Now());
}

std::string Toolchain() {
#if defined(__clang__)
  // Clang defines __GNUC__ as well, so it has to be tested first or it would be reported as gcc.
  return fmt::format("clang-{}.{}.{}", __clang_major__, __clang_minor__, __clang_patchlevel__);
#elif defined(__GNUC__)
  return fmt::format("gcc-{}.{}.{}", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#else
  return "unknown";
#endif
}

std::string_view OperatingSystem() {
#if defined(__linux__)
  return "linux";
#else
  return "unknown";
#endif
}

std::string_view Architecture() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  return "386";
#elif defined(__arm__)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  // A 32-bit RISC-V or a big-endian 64-bit PowerPC ends as "unknown".
  return "riscv64";
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return "ppc64le";
#elif defined(__s390x__)
  return "s390x";
#else
  return "unknown";
#endif
}

std::string_view Compiler() {
#if defined(__clang__)
  return "clang++";
#elif defined(__GNUC__)
  return "g++";
#else
  return "unknown";
#endif
}

}  // namespace pm::cmd
