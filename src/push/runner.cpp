/*
 * Finds a program and runs it to its end while passing on its output. LookPath only answers where
 * a command is; SpawnRunner::Run does its own search and does not depend on it. Run sets up the
 * pipe and the child's descriptors and signals, starts the child, reads until the pipe has no
 * writer left, and then collects the exit status. That order matters: waiting before reading could
 * block for good once the child fills the pipe.
 */
#include "push/runner.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "utils/file.h"

extern char** environ;

namespace pm::push {
namespace {

// stat follows symbolic links, so a link to a program counts. The regular-file test is needed
// because folders usually carry the execute bit too.
bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

utils::Error NotFound(const std::string& command) {
  return utils::Error(fmt::format("command '{}' cannot be found. Processing stops here.", command));
}

// The spawn settings, released with their owner.
struct SpawnSettings {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSettings() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
};

}  // namespace

utils::Result<std::string> LookPath(const std::string& command) {
  if (command.empty()) return NotFound(command);
  if (command.find('/') != std::string::npos) {
    if (IsExecutableFile(command)) return command;
    return NotFound(command);
  }
  const char* path_env = std::getenv("PATH");
  const std::string path = path_env ? path_env : "";
  // The bound is <= so that an empty last entry is still visited. "/a::/b" gives "/a" (i=0), "."
  // (i=3) and "/b" (i=4), then i becomes 7 and the loop ends. An unset or empty PATH gives one
  // round, with ".".
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find(':', i);
    if (j == std::string::npos) j = path.size();
    std::string dir = path.substr(i, j - i);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + command;
    if (IsExecutableFile(candidate)) return candidate;
    i = j + 1;
  }
  return NotFound(command);
}

utils::Status SpawnRunner::Run(const std::string& command, const std::vector<std::string>& args,
                               const OutputFn& output) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return utils::Error(fmt::format("Cannot start {}: pipe: {}", command, std::strerror(errno)));
  }
  utils::Fd read_end(fds[0]);
  utils::Fd write_end(fds[1]);

  SpawnSettings s;
  // The child performs these actions in the order they are added. The closing of everything above
  // 2 must come last, since the two dup2 calls still need the pipe's original descriptor.
  posix_spawn_file_actions_addopen(&s.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&s.actions, write_end.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&s.actions, write_end.get(), STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&s.actions, STDERR_FILENO + 1);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Ignored signals stay ignored across exec, and the signal mask is inherited as well, so both
  // are reset explicitly.
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&s.attr, &none);
  posix_spawnattr_setsigdefault(&s.attr, &defaults);
  posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // Two places more than the arguments: the program name in front and the null pointer that ends
  // the list. The pointers refer to the caller's strings, which outlive the spawn call.
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(command.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const bool search = command.find('/') == std::string::npos;
  const int rc =
      search ? ::posix_spawnp(&pid, command.c_str(), &s.actions, &s.attr, argv.data(), environ)
             : ::posix_spawn(&pid, command.c_str(), &s.actions, &s.attr, argv.data(), environ);
  // posix_spawn returns the error number itself, so rc is read here and not errno.
  if (rc != 0) return utils::Error(fmt::format("Cannot start {}: {}", command, std::strerror(rc)));
  ::close(write_end.release());  // the child holds the only writing end now

  // A read error is kept for later so that the child is still waited for and leaves no zombie. A
  // signal or a nonzero exit status takes precedence over it at the end.
  std::optional<utils::Error> read_error;
  char buf[4096];
  // read returns 0 only when the last writing end is closed. The parent's own copy must be gone by
  // now, and a background process that inherited the pipe keeps this loop going.
  for (;;) {
    const ssize_t n = ::read(read_end.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      read_error = utils::Error(
          fmt::format("Cannot read the output of {}: {}", command, std::strerror(errno)));
      break;
    }
    if (n == 0) break;
    output(std::string_view(buf, static_cast<std::size_t>(n)));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return utils::Error(fmt::format("Cannot wait for {}: {}", command, std::strerror(errno)));
  }
  if (WIFSIGNALED(status))
    return utils::Error(fmt::format("killed by signal {}", WTERMSIG(status)));
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    return utils::Error(fmt::format("exit status {}", WEXITSTATUS(status)));
  }
  if (read_error) return *read_error;
  return {};
}

}  // namespace pm::push
