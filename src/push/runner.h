// Running the deployment command: a program started directly (no shell),
// its standard output and standard error read through one pipe.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.h"

namespace pm::push {

// Where the program named `command` is: with a "/" an executable regular
// file at that path, otherwise the first one in the folders of PATH (an
// empty PATH entry is the working directory). Empty `command`, or none
// found: the error "command '%s' cannot be found. Processing stops here.".
utils::Result<std::string> LookPath(const std::string& command);

// Receives each piece of the program's output as it is read (one read, no
// splitting into lines: a piece may end inside a line).
using OutputFn = std::function<void(std::string_view chunk)>;

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Runs `command` with `args` (not counting the program name) to its end,
  // handing its output to `output` on the caller's thread. Errors: the
  // program could not be started, "exit status %d", "killed by signal %d",
  // or its output could not be read.
  virtual utils::Status Run(const std::string& command, const std::vector<std::string>& args,
                            const OutputFn& output) = 0;
};

// The real runner: posix_spawn, PATH searched only for a name without "/",
// standard input on /dev/null, standard output and error on one pipe, no
// other descriptor inherited, default signal handling and an empty signal
// mask in the child whatever the caller's threads block.
class SpawnRunner final : public ProcessRunner {
 public:
  utils::Status Run(const std::string& command, const std::vector<std::string>& args,
                    const OutputFn& output) override;
};

}  // namespace pm::push
