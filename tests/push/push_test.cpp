// The whole push against PostgreSQL: generation, file watchers, archives
// and deployment with a fake deployment command.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "q37/cipher.h"
#include "tests/push/fixture.h"
#include "tests/support/assert_ok.h"
#include "tests/support/zip_reader.h"
#include "utils/file.h"

namespace pm::pushtest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The expected file `name`; with PM_UPDATE_EXPECTED set in the
// environment, `actual` is written there first (review the difference).
std::string Expected(const std::string& name, const std::string& actual) {
  const std::string path = std::string(PM_SOURCE_DIR) + "/tests/push/testdata/" + name;
  if (std::getenv("PM_UPDATE_EXPECTED")) std::ofstream(path, std::ios::binary) << actual;
  auto text = utils::ReadFile(path);
  PM_EXPECT_OK(text) << name;
  return text.ok() ? *text : "";
}

class PushTest : public PushDbTest {
 protected:
  // The members of an archive of the output folder.
  testing::ZipContent Archive(const std::string& host) {
    auto bytes = utils::ReadFile(fmt::format("{}/{}-{}.zip", out_, host, kStamp));
    PM_EXPECT_OK(bytes) << host;
    auto zip = testing::ReadZip(bytes.ok() ? *bytes : "");
    EXPECT_EQ(zip.error, "") << host;
    EXPECT_EQ(zip.comment, "") << host;
    return zip;
  }

  // Whether xmllint reads the document as well-formed XML.
  bool XmlValid(const std::string& name, const std::string& content) {
    const std::string path = out_ + "/../" + name;
    std::ofstream(path) << content;
    return std::system(fmt::format("xmllint --noout '{}' 2>/dev/null", path).c_str()) == 0;
  }

  // The client "pm", servers A and B and a console client in site 1.
  void AddServersAB() {
    testing::AddSite(*map_, {.id = 1});
    pm_ = AddPartner("pm", 1, Kind::kClient);
    a_ = AddPartner("A", 1, Kind::kServer);
    b_ = AddPartner("B", 1, Kind::kServer);
  }

  std::int64_t pm_ = 0, a_ = 0, b_ = 0;
};

TEST_F(PushTest, AnEmptyCommandStopsBeforeAnything) {
  config_.Q37Conf.Q37Cmd = "";
  auto s = Push();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "command '' cannot be found. Processing stops here.");
  EXPECT_THAT(TakeLog(),
              ElementsAre("INFO Starting",
                          "ERROR command '' cannot be found. Processing stops here.", "INFO End"));
  EXPECT_THAT(OutputFiles(), ElementsAre());
}

TEST_F(PushTest, AMissingOutputFolderFailsAtTheFirstArchive) {
  AddServersAB();
  AddRule("r1", 0, a_, b_, 1);
  config_.Q37Conf.OutDir = out_ + "/missing";
  auto s = Push();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(),
            fmt::format("open {}/missing/A-{}.zip: No such file or directory", out_, kStamp));
  EXPECT_THAT(OutputFiles(), ElementsAre());
  EXPECT_THAT(Calls(), ElementsAre());
  EXPECT_EQ(TakeLog().back(), "INFO End");
}

TEST_F(PushTest, AHostIdThatWouldLeaveTheFolderIsRefused) {
  AddServersAB();
  AddRule("r1", 0, a_, b_, 1);
  // Written around the partners' validation.
  Sql(fmt::format("update partners set hostid = '../x' where id = {}", b_));
  auto s = Push();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(),
            fmt::format("The host id '../x' of partner {} cannot name a configuration file", b_));
  EXPECT_THAT(OutputFiles(), ElementsAre());
  EXPECT_THAT(Calls(), ElementsAre());
}

TEST_F(PushTest, TheClientMustBeStored) {
  AddServersAB();
  AddRule("r1", 0, a_, b_, 1);
  config_.Q37Conf.ClientName = "nobody";
  auto s = Push();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(
      s.error().message(),
      "Cannot get Plovo Q37 client from database: No client named 'nobody' found in database");
  EXPECT_THAT(TakeLog(),
              ::testing::Contains("ERROR Could not Generate XML: Cannot get Plovo Q37 client from "
                                  "database: No client named 'nobody' found in database"));
  EXPECT_THAT(OutputFiles(), ElementsAre());
}

// One model holding every kind of entry, rule and account the files know.
TEST_F(PushTest, WritesEachServersFilesIntoItsArchive) {
  AddServersAB();
  const auto gw = AddPartner("GW", 1, Kind::kGwftp);
  const auto f = AddPartner("F", 1, Kind::kFtpClient, gw);
  const auto e = AddPartner("E", 1, Kind::kServer);
  const auto n = AddPartner("N", 1, Kind::kServer);
  Sql(fmt::format("update partners set is_external = true where id = {}", e));
  Sql(fmt::format(
      "insert into flows (id, name, origin_id, template, filewatcher, filewatcher_params) values "
      "(1, 'watched', {}, 0, true, "
      "'{{\"directory\":\"/data/"
      "out\",\"tls\":true,\"recursive\":true,\"regex\":\"\",\"async\":false}}')",
      b_));

  const auto r1 = AddRule("r1", 0, a_, b_, 1);
  AddTask(r1, "sender", "pretask", 2, "EXEC", "/bin/pre <two> & more", 0);
  AddTask(r1, "sender", "pretask", 1, "COPY", "/in", 5);
  AddTask(r1, "receiver", "posttask", 1, "ftpcommand", "an ordinary task", 0);
  AddTask(r1, "receiver", "errortask", 1, "MOVE", "/err", 0);
  AddTask(r1, "unknown", "posttask", 1, "LOST", "/nowhere", 0);
  AddRule("noopRule", 0, a_, n, 1, "noop");
  const auto cmd = AddRule("ftpcmd", 0, a_, b_, 1);
  AddTask(cmd, "sender", "posttask", 1, "FTPCOMMAND", "SITE x", 0);
  const auto store = AddRule("store", 0, f, gw, 1);
  AddTask(store, "receiver", "posttask", 1, "FTPCOMMAND", "STOR /in", 3);
  AddRule("r1", 0, a_, e, 1);  // the same name: merged into A's and B's r1
  AddRule("r2", 1, b_, a_, 1, "receive");

  auto s = Push();
  PM_ASSERT_OK(s);

  EXPECT_THAT(OutputFiles(),
              ElementsAre(fmt::format("A-{}.zip", kStamp), fmt::format("B-{}.zip", kStamp),
                          fmt::format("GW-{}.zip", kStamp)));
  const struct {
    std::string host;
    std::vector<std::string> files;
  } archives[] = {
      {"A", {"A.rules.xml", "authent.xml"}},
      {"B", {"B.rules.xml", "authent.xml", "spooleddaemon.xml"}},
      {"GW", {"GW.rules.xml", "authent.xml", "gwftp_authent.xml"}},
  };
  for (const auto& a : archives) {
    const auto zip = Archive(a.host);
    std::vector<std::string> names;
    for (const auto& [name, member] : zip.members) {
      names.push_back(name);
      EXPECT_EQ(member.method, ZIP_CM_DEFLATE) << name;
      // The FTP password's cipher text depends on the key file.
      auto pw = q37::EncryptPassword(key_file_, "clear-F");
      PM_ASSERT_OK(pw);
      std::string actual = member.content;
      if (auto at = actual.find(*pw); at != std::string::npos)
        actual.replace(at, pw->size(), "@PASSWORD@");
      EXPECT_EQ(actual, Expected(a.host + "." + name, actual)) << a.host << " " << name;
      EXPECT_TRUE(XmlValid(a.host + "." + name, member.content)) << a.host << " " << name;
    }
    EXPECT_EQ(names, a.files) << a.host;
  }
  const auto log = TakeLog();
  EXPECT_EQ(log.front(), "INFO Starting");
  EXPECT_EQ(log.back(), "INFO End");
  EXPECT_THAT(log, ::testing::Contains("DEBUG Rule id 2 is a noop rule, it is ignored"));
  EXPECT_THAT(log, ::testing::Contains(fmt::format(
                       "INFO Writing configuration package for GW in {}/GW-{}.zip", out_, kStamp)));
  EXPECT_THAT(log, ::testing::Contains("INFO Adding filewatcher configuration for B"));
  EXPECT_THAT(log, ::testing::Contains("INFO Sending conf"));
  EXPECT_THAT(Calls(), ElementsAre());  // no flow on the diffusion template
}

TEST_F(PushTest, AModelWithoutRulesWritesNothingAndSucceeds) {
  AddServersAB();
  auto s = Push();
  PM_ASSERT_OK(s);
  EXPECT_THAT(OutputFiles(), ElementsAre());
  EXPECT_THAT(TakeLog(),
              ElementsAre("INFO Starting", "INFO Initializing database",
                          "INFO Generating XML configuration",
                          "INFO Writing XML configuration files", "INFO Sending conf", "INFO End"));
}

// A chain of sites, each reached through its gateway: the console's client
// in site 1, gateways G1 (2 partners from the client), G2 (3), G3 (4), and
// U alone in a site no route reaches.
class DeployTest : public PushTest {
 protected:
  void SetUp() override {
    PushTest::SetUp();
    // Partner ids: pm 1, G1 2, G2 3, G3 4, U 5, G4 6.
    for (std::int64_t site = 1; site <= 3; ++site) {
      testing::AddSite(*map_, {.id = site,
                               .int_ptp = false,
                               .int_gateway = site + 1,
                               .ext_ptp = false,
                               .ext_gateway = site + 1});
    }
    testing::AddSite(*map_, {.id = 4});
    testing::AddRoute(*map_, 1, 2, 0);
    testing::AddRoute(*map_, 2, 3, 0);
    pm_ = AddPartner("pm", 1, Kind::kClient);
    for (const char* g : {"G1", "G2", "G3"}) AddPartner(g, g[1] - '0', Kind::kServer);
    AddPartner("U", 4, Kind::kServer);
    Sql("insert into templates (id, name) values (2, 'déploiement_config'), (3, 'other')");
    Sql("insert into flows (id, name, origin_id, template) values (1, 'diffusion', 1, 2), (2, "
        "'other', 1, 3)");
    Sql("insert into flow_dest (flow_id, partner_id) values (1, 5), (1, 2), (1, 4), (1, 3), (2, "
        "3)");
  }
  // The arguments the command gets for destination `host`.
  std::vector<std::string> Args(const std::string& host, const std::string& rule = "conf") {
    return {"pm",    "send",  "-to",
            "G1",    "-file", fmt::format("{}/{}-{}.zip", out_, host, kStamp),
            "-rule", rule,    "-property"};
  }
};

TEST_F(DeployTest, DeploysFarthestFirstWithNineArgumentsEach) {
  const std::string rule = "; $(touch x) \"y\"";
  AddRule(rule, 1, 1, 2, 1);
  AddRule("hop2", 1, 2, 3, 2);
  AddRule("hop3", 1, 3, 4, 3);
  AddRule("u", 1, 2, 5, 2);
  auto s = Push();
  PM_ASSERT_OK(s);
  EXPECT_THAT(Calls(),
              ElementsAre(Args("G3", rule), Args("G2", rule), Args("G1", rule), Args("U", rule)));
  EXPECT_NE(::access("x", F_OK), 0);
  const auto log = TakeLog();
  EXPECT_THAT(log, ::testing::Contains(fmt::format(
                       "INFO Running: {} pm send -to G1 -file {}/G3-{}.zip -rule {} -property",
                       fake_, out_, kStamp, rule)));
  EXPECT_THAT(log, ::testing::Contains(fmt::format("INFO sending {}/U-{}.zip", out_, kStamp)));
  // A chunk is one read of the pipe: the two outputs may share one record.
  EXPECT_THAT(log, ::testing::Contains(::testing::EndsWith("sent")));
}

TEST_F(DeployTest, AFailingDeploymentIsLoggedTheOthersRunAndThePushFails) {
  AddRule("conf", 1, 1, 2, 1);
  AddRule("hop2", 1, 2, 3, 2);
  AddRule("hop3", 1, 3, 4, 3);
  // U is the end of no rule: it has no archive.
  std::ofstream(fake_.substr(0, fake_.rfind('/')) + "/refuse") << "G2\n";
  auto s = Push();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "2 of 4 deployments failed");
  EXPECT_THAT(Calls(), ElementsAre(Args("G3"), Args("G2"), Args("G1")));
  const auto log = TakeLog();
  // The first line that ends with `text` (a chunk may hold both outputs).
  const auto at = [&](const std::string& text) {
    return std::find_if(log.begin(), log.end(),
                        [&](const std::string& l) { return l.ends_with(text); }) -
           log.begin();
  };
  EXPECT_LT(at("refused by the server"), at("ERROR exit status 7"));
  EXPECT_LT(at("ERROR exit status 7"), at(fmt::format("INFO sending {}/G1-{}.zip", out_, kStamp)));
  EXPECT_LT(at(fmt::format("INFO sending {}/G1-{}.zip", out_, kStamp)),
            static_cast<long>(log.size()));
  EXPECT_THAT(log,
              ::testing::Contains(
                  "ERROR No configuration archive was written for U: its deployment is skipped"));
  EXPECT_EQ(log.back(), "INFO End");
  // The archives stay.
  EXPECT_EQ(OutputFiles().size(), 3u);
}

TEST_F(DeployTest, LogsTheCommandsOutputALineAtATime) {
  AddRule("conf", 1, 1, 2, 1);
  // Both outputs share one pipe: a line may come in pieces, or several in one read.
  std::ofstream(fake_)
      << "#!/bin/sh\nprintf 'one '; sleep 0.2; printf 'line\\ntwo\\n\\nthree' >&2\n";
  (void)Push();  // only G1 has an archive: the other deployments fail
  const auto log = TakeLog();
  const auto running = std::find_if(
      log.begin(), log.end(), [](const std::string& l) { return l.starts_with("INFO Running: "); });
  ASSERT_NE(running, log.end());
  EXPECT_THAT(std::vector<std::string>(running + 1, running + 4),
              ElementsAre("INFO one line", "INFO two", "INFO three"));
}

TEST_F(DeployTest, ACommandThatCannotStartEndsItsDeploymentOnly) {
  AddRule("conf", 1, 1, 2, 1);
  AddRule("hop2", 1, 2, 3, 2);
  AddRule("hop3", 1, 3, 4, 3);
  AddRule("u", 1, 2, 5, 2);
  // Found by the lookup, refused by the system when started.
  std::ofstream(fake_) << "#!/nonexistent/interpreter\n";
  auto s = Push();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "4 of 4 deployments failed");
  const auto log = TakeLog();
  const auto count = [&](const std::string& prefix) {
    return std::count_if(log.begin(), log.end(),
                         [&](const std::string& l) { return l.starts_with(prefix); });
  };
  EXPECT_EQ(count("INFO Running: "), 4);
  EXPECT_EQ(count(fmt::format("ERROR Cannot start {}: No such file or directory", fake_)), 4);
}

TEST_F(PushTest, OneWatcherPerFlowAndRuleNameWithEveryDestination) {
  AddServersAB();
  const auto c = AddPartner("C", 1, Kind::kServer);
  const auto d = AddPartner("D", 1, Kind::kServer);
  Sql(fmt::format(
      "insert into flows (id, name, origin_id, template, filewatcher, filewatcher_params) values "
      "(1, 'same', {0}, 0, true, '{{\"directory\":\"/a\",\"regex\":\"^x$\",\"async\":true}}'), "
      "(2, 'two', {0}, 0, true, '{{\"directory\":\"/b\"}}'), "
      "(3, 'off', {0}, 0, false, '{{}}')",
      a_));
  AddRule("hop", 1, a_, b_, 1);
  AddRule("hop", 1, a_, c, 1);
  AddRule("one", 2, a_, b_, 1);
  AddRule("other", 2, a_, d, 1);
  AddRule("plain", 3, a_, d, 1);
  AddRule("back", 1, b_, a_, 2);  // not from the flow's origin
  auto s = Push();
  PM_ASSERT_OK(s);
  const auto zip = Archive("A");
  ASSERT_TRUE(zip.members.contains("spooleddaemon.xml"));
  const std::string doc = zip.members.at("spooleddaemon.xml").content;
  // Flow "same": one entry for its two rules named "hop"; flow "two": one
  // per rule name; flow "off" none.
  auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (auto at = doc.find(what); at != std::string::npos; at = doc.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("<spooled>"), 3u);
  EXPECT_NE(doc.find("        <name>same</name>\n        <to>B</to>\n        <to>C</to>\n        "
                     "<rule>hop</rule>\n"
                     "        <statusfile>data/A/log/fw_same.status.json</statusfile>\n"
                     "        <directory>/a</directory>\n        <regex>^x$</regex>\n"
                     "        <recursive>false</recursive>\n        <elapse>1000</elapse>\n"
                     "        <submit>true</submit>\n"),
            std::string::npos)
      << doc;
  EXPECT_EQ(count("<name>two</name>"), 2u);
  EXPECT_EQ(count("<name>off</name>"), 0u);
  EXPECT_TRUE(XmlValid("A.spooleddaemon.xml", doc));
  // B originates only a rule of a flow that starts at A.
  EXPECT_FALSE(Archive("B").members.contains("spooleddaemon.xml"));
}

// Two pushes on one database, as the command and the web console would
// run them: the second waits until the first has ended.
TEST_F(DeployTest, APushWaitsForAnotherPushOnTheSameDatabase) {
  AddRule("conf", 1, 1, 2, 1);
  AddRule("hop2", 1, 2, 3, 2);
  AddRule("hop3", 1, 3, 4, 3);
  AddRule("u", 1, 2, 5, 2);
  const std::string here = fake_.substr(0, fake_.rfind('/'));
  // The first push's first deployment waits until it may go on.
  std::ofstream(fake_, std::ios::app)
      << "while [ ! -f '" << here << "/go' ]; do sleep 0.02; done\n";
  utils::Status first, second;
  std::thread one([&] { first = Push(); });
  for (int i = 0; i < 500 && Calls().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(Calls().size(), 1u);
  std::thread two([&] { second = Push(); });
  std::vector<std::string> log;
  const std::string waiting =
      "INFO Another push is running on this database; waiting for it to end";
  for (int i = 0; i < 500 && std::find(log.begin(), log.end(), waiting) == log.end(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (auto& line : TakeLog()) log.push_back(line);
  }
  EXPECT_THAT(log, ::testing::Contains(waiting));
  EXPECT_EQ(Calls().size(), 1u);  // the second has not generated nor deployed anything
  std::ofstream(here + "/go") << "";
  one.join();
  two.join();
  PM_EXPECT_OK(first);
  PM_EXPECT_OK(second);
  EXPECT_EQ(Calls().size(), 8u);
}

}  // namespace
}  // namespace pm::pushtest
