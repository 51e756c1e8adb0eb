// `plovo-manager push` run as a program against the test database.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>

#include "tests/push/fixture.h"
#include "utils/file.h"

namespace pm::pushtest {
namespace {

using ::testing::HasSubstr;

class CommandTest : public PushDbTest {
 protected:
  // The status stays -1 unless the shell exited normally.
  struct Outcome {
    int status = -1;
    std::string out, err;
  };

  // Looks up one connection parameter of the test database; an unknown name gives an empty string.
  std::string Param(const std::string& name) {
    for (const auto& [k, v] : params_) {
      if (k == name) return v;
    }
    return "";
  }

  // The configuration file of the run; its log section names a file,
  // which the push does not use.
  Outcome RunPush(const std::string& q37_cmd) {
    // The folder that SetUp made for this test, which also holds the fake command and its record.
    const std::string here = fake_.substr(0, fake_.rfind('/'));
    const std::string ini = here + "/push.ini";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the program reads it.
    std::ofstream(ini) << fmt::format(
        "[log]\nLogTo = {}/push.log\nLogLevel = DEBUG\n"
        "[db]\nHost = {}\nPort = {}\nUser = {}\nName = {}\n"
        "[q37]\nDesKey = {}\nOutDir = {}\nQ37Cmd = {}\nDiffusionRule = "
        "déploiement_config\nClientName = pm\n",
        here, Param("host"), Param("port"), Param("user"), Param("dbname"), key_file_, out_,
        q37_cmd);
    // The two outputs go to separate files, so a test can tell the log from the error text.
    const int rc = std::system(fmt::format("TZ=UTC '{}' push -c '{}' >'{}/stdout' 2>'{}/stderr'",
                                           PM_PROGRAM, ini, here, here)
                                   .c_str());
    Outcome o;
    o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    o.out = utils::ReadFile(here + "/stdout").value_or("");
    o.err = utils::ReadFile(here + "/stderr").value_or("");
    return o;
  }
};

TEST_F(CommandTest, PushesAndLogsOnStandardOutputAtEveryLevel) {
  testing::AddSite(*map_, {.id = 1});
  const auto pm = AddPartner("pm", 1, Kind::kClient);
  const auto a = AddPartner("A", 1, Kind::kServer);
  // The template's name equals DiffusionRule in the configuration, which makes flow 1 the one that
  // deploys; without it no command would be called.
  Sql("insert into templates (id, name) values (1, 'déploiement_config')");
  Sql(fmt::format("insert into flows (id, name, origin_id, template) values (1, 'd', {}, 1)", pm));
  Sql(fmt::format("insert into flow_dest (flow_id, partner_id) values (1, {})", a));
  AddRule("conf", 1, pm, a, 1);

  const auto o = RunPush(fake_);
  EXPECT_EQ(o.status, 0) << o.err;
  // The fake writes "sent" on its error output, so an empty text here shows that the push captured
  // it.
  EXPECT_EQ(o.err, "");
  EXPECT_THAT(o.out, HasSubstr("[INFO    ] push: Starting\n"));
  EXPECT_THAT(o.out, HasSubstr("[DEBUG   ] push: Processing rule conf (1)\n"));
  // The time stamp is left out because the program runs on the real clock.
  EXPECT_THAT(o.out, HasSubstr(fmt::format("[INFO    ] push: sending {}/A-", out_)));
  EXPECT_THAT(o.out, HasSubstr("[INFO    ] push: End\n"));
  EXPECT_EQ(Calls().size(), 1u);
}

// Nothing is stored here: the command is looked up before any data is needed.
TEST_F(CommandTest, AFailedPushEndsWithStatus100) {
  const auto o = RunPush("no-such-deployment-command");
  EXPECT_EQ(o.status, 100);
  EXPECT_THAT(
      o.err,
      HasSubstr("command 'no-such-deployment-command' cannot be found. Processing stops here."));
  EXPECT_THAT(o.out,
              HasSubstr("[ERROR   ] push: command 'no-such-deployment-command' cannot be found."));
}

}  // namespace
}  // namespace pm::pushtest
