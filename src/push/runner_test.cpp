/*
 * Runs SpawnRunner and LookPath against real shell scripts written into a temporary folder. Script
 * creates a program and returns its path, and RunIt runs it and gathers the output pieces into one
 * string, so a test can compare status and output together. Two tests change PATH for the whole
 * process; they put it back before their first assertion, because a failing ASSERT leaves the test
 * at once.
 */
#include "push/runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "tests/support/assert_ok.h"
#include "tests/support/temp_folder.h"

namespace pm::push {
namespace {

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(dir_, ""); }

  // An executable shell script in the test's folder.
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = dir_ + "/" + name;
    // The stream is a temporary, closed at the end of this statement. A script still open for
    // writing could not be executed.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
    return path;
  }

  struct Ran {
    utils::Status status;
    std::string output;
  };
  Ran RunIt(const std::string& command, const std::vector<std::string>& args = {}) {
    Ran r;
    r.status = SpawnRunner().Run(command, args, [&](std::string_view chunk) { r.output += chunk; });
    return r;
  }

  // folder_ must stay above dir_: members are initialized in this order, and dir_ asks folder_ for
  // its path.
  const testing::TempFolder folder_{"runner"};
  const std::string dir_ = folder_.path();
};

TEST_F(RunnerTest, PassesEachArgumentAsItIsWithoutAShell) {
  // The script prints each argument in brackets on its own line, so an empty argument shows as []
  // and a split "a b" would show as two lines.
  const std::string script = Script("args", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
  const auto r = RunIt(script, {"cl", "send", "-rule", "; $(touch x) \"y\"", "", "a b"});
  PM_ASSERT_OK(r.status);
  EXPECT_EQ(r.output, "[cl]\n[send]\n[-rule]\n[; $(touch x) \"y\"]\n[]\n[a b]\n");
  EXPECT_NE(::access((dir_ + "/x").c_str(), F_OK), 0);
}

TEST_F(RunnerTest, ReadsStandardOutputAndErrorThroughOnePipe) {
  const auto r = RunIt(Script("both", "echo out; echo err >&2; cat; echo done\n"));
  PM_ASSERT_OK(r.status);
  EXPECT_EQ(r.output, "out\nerr\ndone\n");  // cat read /dev/null and ended
}

TEST_F(RunnerTest, InheritsNoDescriptorOfTheCaller) {
  // Left inheritable on purpose: only the runner's own closing keeps it from the child. If it
  // leaked, the listing would hold one number more.
  const int fd = ::open("/dev/null", O_RDONLY);  // without O_CLOEXEC
  ASSERT_GE(fd, 3);
  const auto r = RunIt(Script("fds", "ls /proc/self/fd | sort -n | tr '\\n' ' '\n"));
  ::close(fd);
  PM_ASSERT_OK(r.status);
  // 0, 1, 2 and the descriptor ls opens for the listing itself.
  EXPECT_EQ(r.output, "0 1 2 3 ");
}

TEST_F(RunnerTest, ReportsHowTheProgramFailed) {
  // $$ is the script's own process ID, so the second script ends itself with SIGTERM, number 15.
  // The first shows that output written before a failure still arrives.
  const struct {
    const char* body;
    const char* error;
    const char* output;
  } cases[] = {
      {"echo partial; exit 3\n", "exit status 3", "partial\n"},
      {"kill -TERM $$\n", "killed by signal 15", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto r = RunIt(Script("fail" + std::to_string(n++), c.body));
    ASSERT_FALSE(r.status.ok()) << c.body;
    EXPECT_EQ(r.status.error().message(), c.error);
    EXPECT_EQ(r.output, c.output);
  }
}

TEST_F(RunnerTest, AProgramThatCannotStartIsAnError) {
  const auto missing = RunIt(dir_ + "/missing");
  ASSERT_FALSE(missing.status.ok());
  EXPECT_EQ(missing.status.error().message(),
            "Cannot start " + dir_ + "/missing: No such file or directory");
  // Written without Script, so the file gets no execute bit and the spawn is refused.
  const std::string path = dir_ + "/plain";
  std::ofstream(path) << "echo not executable\n";
  EXPECT_FALSE(RunIt(path).status.ok());
}

TEST_F(RunnerTest, LooksCommandsUpAsTheDeploymentNamesThem) {
  const std::string script = Script("q37-client", "exit 0\n");
  // The PATH set next has a missing folder, an empty entry, the test's folder and /bin, so a
  // lookup must pass over the first two to reach the script.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", ("/nonexistent::" + dir_ + ":/bin").c_str(), 1);
  auto found = LookPath("q37-client");
  auto sh = LookPath("sh");
  auto by_path = LookPath(script);
  auto missing = LookPath("no-such-command");
  auto empty = LookPath("");
  // Contains a slash, so PATH plays no part; the path exists but is not a regular file.
  auto dir = LookPath(dir_);
  ::setenv("PATH", old_path.c_str(), 1);

  PM_ASSERT_OK(found);
  EXPECT_EQ(*found, script);
  PM_EXPECT_OK(sh);
  PM_EXPECT_OK(by_path);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            "command 'no-such-command' cannot be found. Processing stops here.");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message(), "command '' cannot be found. Processing stops here.");
  EXPECT_FALSE(dir.ok());  // a folder is no program
}

TEST_F(RunnerTest, SearchesPathForANameWithoutSlash) {
  Script("deploy-me", "echo found \"$1\"\n");
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir_ + ":" + old_path).c_str(), 1);
  // A name without a slash takes the posix_spawnp branch. The script sees "x" as $1 because the
  // command name itself is passed as argument zero.
  const auto r = RunIt("deploy-me", {"x"});
  ::setenv("PATH", old_path.c_str(), 1);
  PM_ASSERT_OK(r.status);
  EXPECT_EQ(r.output, "found x\n");
}

}  // namespace
}  // namespace pm::push
