// Rule generation over small networks with the two seeded templates: the
// exact rows of `rules` and `tasks`, written by hand from the templates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/pq.h"
#include "model/rule_generation.h"
#include "model/template.h"
#include "tests/support/assert_ok.h"
#include "tests/support/rules_db.h"

namespace pm::rulestest {
namespace {

using Rows = std::vector<std::string>;
using testing::RulesDbTest;
using Kind = RulesDbTest::Kind;

// Ids the seeded templates receive; the tests pass them as the template of a flow.
constexpr std::int64_t kDefault = 1;
constexpr std::int64_t kDeployment = 2;

// Starts each test with the two seeded templates stored; tests that need another template insert
// it themselves and use the id the insert fills in.
class GenerationTest : public RulesDbTest {
 protected:
  void SetUp() override {
    // Keep the base set-up first: the templates go into the database it prepares.
    RulesDbTest::SetUp();
    AddSeedTemplates();
  }

  // Generates without flow parameters and expects success. Tests that expect a failure or pass
  // parameters call Generate directly.
  void ExpectGenerated(std::int64_t flow_id, const std::string& name, std::int64_t tpl,
                       std::int64_t origin, const std::vector<std::int64_t>& destinations) {
    auto s = Generate(flow_id, name, tpl, origin, destinations);
    PM_ASSERT_OK(s);
  }
};

// Two Q37 servers of one point-to-point site.
TEST_F(GenerationTest, OneDirectHop) {
  AddSite({.id = 1});
  AddPartner(1, 1, Kind::kServer);
  AddPartner(2, 1, Kind::kServer);

  ExpectGenerated(7, "F", kDefault, 1, {2});
  // The second flow runs over the same two partners without clearing the first, so the rows of
  // both follow each other and a flow that disturbed another's rules would show.
  ExpectGenerated(8, "G", kDeployment, 1, {2});
  EXPECT_EQ(RuleRows(), (Rows{
                            "F | 7 | 1 -> 2 | 1 | send",
                            "G | 8 | 1 -> 2 | 1 | send",
                        }));
  // A row reads rule name and order, side, phase, task order, type, path, delay. The two templates
  // differ on the receiver's first task: the default one copies the file, the deployment one runs
  // a Java class with a delay of 1. DELETE has an empty path, hence the two blanks between its
  // bars.
  EXPECT_EQ(TaskRows(),
            (Rows{
                "F#1 | sender | posttask | 0 | DELETE |  | 0",
                "F#1 | receiver | posttask | 0 | COPYRENAME | #INPATH#/#ORIGINALFILENAME# | 0",
                "F#1 | receiver | posttask | 1 | DELETE |  | 0",
                "G#1 | sender | posttask | 0 | DELETE |  | 0",
                "G#1 | receiver | posttask | 0 | EXECJAVA | "
                "org.plovo.manager.tasks.UpdateConfExtended #HOSTID# | 1",
                "G#1 | receiver | posttask | 1 | DELETE |  | 0",
            }));
}

// A client (1) behind its site's gateway and relay (2), a route to a second
// site whose gateway (3) serves two servers (4, 5): the hops 1-2 and 2-3
// are shared by both destinations.
void AddRelayNetwork(RulesDbTest& t) {
  // The site names partner 2 as gateway and relay before that partner is stored, so the partners
  // below must keep their ids. The resulting routes are 1-2-3-4 and 1-2-3-5.
  t.AddSite({.id = 1,
             .int_ptp = false,
             .int_gateway = 2,
             .ext_ptp = false,
             .ext_gateway = 2,
             .cc_relay = 2});
  t.AddSite({.id = 2, .int_ptp = false, .int_gateway = 3, .ext_ptp = false, .ext_gateway = 3});
  t.AddPartner(1, 1, Kind::kClient);
  t.AddPartner(2, 1, Kind::kServer);
  t.AddPartner(3, 2, Kind::kServer);
  t.AddPartner(4, 2, Kind::kServer);
  t.AddPartner(5, 2, Kind::kServer);
  t.AddRoute(1, 2, 1);
}

TEST_F(GenerationTest, SharedHopsThroughARelayAndGateways) {
  AddRelayNetwork(*this);
  // Two routes of three hops make six hops, of which 1-2 and 2-3 occur twice, leaving four rules.
  // Both last hops share the name F_FINAL and are told apart by their orders, 3 and 4.
  ExpectGenerated(7, "F", kDefault, 1, {4, 5});
  // Last created segment first.
  EXPECT_EQ(RuleRows(), (Rows{
                            "F_FINAL | 7 | 3 -> 5 | 4 | send",
                            "F_FINAL | 7 | 3 -> 4 | 3 | send",
                            "F_2 | 7 | 2 -> 3 | 2 | send",
                            "F | 7 | 1 -> 2 | 1 | send",
                        }));
  // The shared hop F_2 serves both destinations in one rule: the receiver first makes a copy for
  // p4 and one for p5, then starts a transfer of each, and deletes last. Paths use the host id
  // (p4) while -to uses the SSL host id (s4). The final hops move the file where the direct hop
  // copies and deletes, so their receivers have a single task.
  EXPECT_EQ(
      TaskRows(),
      (Rows{
          "F_FINAL#4 | sender | posttask | 0 | DELETE |  | 0",
          "F_FINAL#4 | receiver | posttask | 0 | MOVERENAME | #INPATH#/#ORIGINALFILENAME# | 0",
          "F_FINAL#3 | sender | posttask | 0 | DELETE |  | 0",
          "F_FINAL#3 | receiver | posttask | 0 | MOVERENAME | #INPATH#/#ORIGINALFILENAME# | 0",
          "F_2#2 | sender | posttask | 0 | DELETE |  | 0",
          "F_2#2 | receiver | posttask | 0 | COPYRENAME | #OUTPATH#/p4/#ORIGINALFILENAME# | 0",
          "F_2#2 | receiver | posttask | 1 | COPYRENAME | #OUTPATH#/p5/#ORIGINALFILENAME# | 0",
          "F_2#2 | receiver | posttask | 2 | TRANSFER | -file #OUTPATH#/p4/#ORIGINALFILENAME# "
          "-to s4 -rule F_FINAL -copyinfo | 0",
          "F_2#2 | receiver | posttask | 3 | TRANSFER | -file #OUTPATH#/p5/#ORIGINALFILENAME# "
          "-to s5 -rule F_FINAL -copyinfo | 0",
          "F_2#2 | receiver | posttask | 4 | DELETE |  | 0",
          "F#1 | sender | posttask | 0 | DELETE |  | 0",
          "F#1 | receiver | posttask | 0 | COPYRENAME | #OUTPATH#/p3/#ORIGINALFILENAME# | 0",
          "F#1 | receiver | posttask | 1 | TRANSFER | -file #OUTPATH#/p3/#ORIGINALFILENAME# "
          "-to s3 -rule F_2 -copyinfo | 0",
          "F#1 | receiver | posttask | 2 | DELETE |  | 0",
      }));
}

TEST_F(GenerationTest, ADestinationListedTwiceAddsNoRule) {
  AddRelayNetwork(*this);
  // Both entries lead to the same route 1-2-3-4, so each hop turns up twice and must still give
  // one rule.
  ExpectGenerated(7, "F", kDefault, 1, {4, 4});
  EXPECT_EQ(RuleRows(), (Rows{
                            "F_FINAL | 7 | 3 -> 4 | 3 | send",
                            "F_2 | 7 | 2 -> 3 | 2 | send",
                            "F | 7 | 1 -> 2 | 1 | send",
                        }));
  // The four tasks are the sender's DELETE and the receiver's COPYRENAME, TRANSFER and DELETE. The
  // rules alone would not reveal a repeated destination inside F_2: a second copy and transfer to
  // 4 would make six.
  EXPECT_EQ(
      Count("SELECT count(*) FROM tasks t JOIN rules r ON r.id = t.rule_id WHERE r.name = 'F_2'"),
      4);
}

// An FTP client (2) sending through its FTP gateway (1) to a Q37 server (3).
TEST_F(GenerationTest, FromAnFtpClientThroughItsGateway) {
  AddSite({.id = 1});
  // The gateway comes first because the FTP client refers to it by its id, 1.
  AddPartner(1, 1, Kind::kGwftp);
  AddPartner(2, 1, Kind::kFtpClient, 1);
  AddPartner(3, 1, Kind::kServer);

  // The route is 2-1-3, so the gateway is a hop of its own and the flow needs two rules.
  ExpectGenerated(7, "F", kDefault, 2, {3});
  EXPECT_EQ(RuleRows(), (Rows{
                            "F_2 | 7 | 1 -> 3 | 2 | send",
                            "F | 7 | 2 -> 1 | 1 | send",
                        }));
  // The hop from the FTP client has no sender task, unlike the Q37 hops. Its one receiver task
  // starts the next transfer by an FTP command and names the next rule as #ACCOUNT#_2, where Q37
  // hops write the name out.
  EXPECT_EQ(TaskRows(),
            (Rows{
                "F_2#2 | sender | posttask | 0 | DELETE |  | 0",
                "F_2#2 | receiver | posttask | 0 | COPYRENAME | #INPATH#/#ORIGINALFILENAME# | 0",
                "F_2#2 | receiver | posttask | 1 | DELETE |  | 0",
                "F#1 | receiver | posttask | 0 | FTPCOMMAND | Q37PREPARETRANSFER -to s3 -file "
                "#BASEPATH##FILE# -rule #ACCOUNT#_2 | 30000",
            }));
}

// A Q37 server (1), an FTP gateway (2), an FTP server (3) and an FTP
// partner that is both client and server (4), on one site.
TEST_F(GenerationTest, IntoAndOutOfFtpServers) {
  AddSite({.id = 1});
  AddPartner(1, 1, Kind::kServer);
  // Stored before partners 3 and 4, which both name it as their gateway.
  AddPartner(2, 1, Kind::kGwftp);
  AddPartner(3, 1, Kind::kFtpServer, 2);
  AddPartner(4, 1, Kind::kFtpClientServer, 2);

  // Into an FTP server: a no-op rule, whose name the previous hop forwards to.
  ExpectGenerated(8, "G", kDeployment, 1, {3});
  // Out of an FTP server: no rule for that hop.
  ExpectGenerated(9, "H", kDefault, 4, {1});
  // Flow 8 follows 1-2-3 and flow 9 follows 4-2-1. The skipped hop 4 -> 2 still counts in the
  // numbering: the only rule of flow 9 is H_2 with order 2, and there is no order 1.
  EXPECT_EQ(RuleRows(), (Rows{
                            "noopRule | 8 | 2 -> 3 | 2 | noop",
                            "G | 8 | 1 -> 2 | 1 | send",
                            "H_2 | 9 | 2 -> 1 | 2 | send",
                        }));
  // No line starts with noopRule, as that rule carries no tasks. The deployment template places
  // its DELETE before the TRANSFER, the reverse of the default one; the transfer names the copy
  // made under #OUTPATH#/p3.
  EXPECT_EQ(TaskRows(),
            (Rows{
                "G#1 | sender | posttask | 0 | DELETE |  | 0",
                "G#1 | receiver | posttask | 0 | COPYRENAME | #OUTPATH#/p3/#ORIGINALFILENAME# | 0",
                "G#1 | receiver | posttask | 1 | DELETE |  | 0",
                "G#1 | receiver | posttask | 2 | TRANSFER | -file #OUTPATH#/p3/#ORIGINALFILENAME# "
                "-to s3 -rule noopRule -copyinfo | 0",
                "H_2#2 | sender | posttask | 0 | DELETE |  | 0",
                "H_2#2 | receiver | posttask | 0 | COPYRENAME | #INPATH#/#ORIGINALFILENAME# | 0",
                "H_2#2 | receiver | posttask | 1 | DELETE |  | 0",
            }));

  // Hops that all leave or enter an FTP server need no template rule.
  model::Template empty;
  // Without template rules no hop could be matched, so the generation succeeds only if neither hop
  // of 4-2-3 looks for one.
  empty.Name = "empty";
  PM_ASSERT_OK(map_->Insert(empty));
  // The insert above filled in empty.Id, which is why the template was passed as a variable.
  ExpectGenerated(10, "E", empty.Id, 4, {3});
  // The last row is enough: the hop 4 -> 2 leaves no rule and 2 -> 3 gives the no-op one, again
  // with order 2.
  EXPECT_EQ(RuleRows().back(), "noopRule | 10 | 2 -> 3 | 2 | noop");
}

// A client (1) and its relay (2) on one site; an FTP gateway (3) and the FTP
// server behind it (4) on another; the relay's hop uploads to the server
// with its FTP password, read back decrypted.
TEST_F(GenerationTest, ToAnFtpServerThroughARelay) {
  // Only the external side goes through a gateway here. The route to partner 4 is 1-2-3-4.
  AddSite({.id = 1, .ext_ptp = false, .ext_gateway = 2, .cc_relay = 2});
  AddSite({.id = 2, .ext_ptp = false, .ext_gateway = 3});
  AddPartner(1, 1, Kind::kClient);
  AddPartner(2, 1, Kind::kServer);
  AddPartner(3, 2, Kind::kGwftp);
  AddPartner(4, 2, Kind::kFtpServer, 3);
  AddRoute(1, 2, 0);

  ExpectGenerated(7, "F", kDefault, 1, {4});
  EXPECT_EQ(RuleRows(), (Rows{
                            "noopRule | 7 | 3 -> 4 | 3 | noop",
                            "F_2 | 7 | 2 -> 3 | 2 | send",
                            "F | 7 | 1 -> 2 | 1 | send",
                        }));
  // The upload's user, password, port, directory and TLS mode are all those of partner 4, although
  // the rule is for the hop 2 -> 3. Order matters in F_2: the copy is made at 0, uploaded at 1 and
  // removed by rm only at 3, since the upload reads that same path.
  EXPECT_EQ(
      TaskRows(),
      (Rows{
          "F_2#2 | sender | posttask | 0 | DELETE |  | 0",
          "F_2#2 | receiver | posttask | 0 | COPYRENAME | #OUTPATH#/p4/#ORIGINALFILENAME# | 0",
          "F_2#2 | receiver | posttask | 1 | FTP | -to 10.0.0.4 -port 21 -user ftpuser -pwd "
          "ftppw -ssl explicit -file #OUTPATH#/p4/#ORIGINALFILENAME# -cwd /in -command put | "
          "30000",
          "F_2#2 | receiver | posttask | 2 | DELETE |  | 0",
          "F_2#2 | receiver | posttask | 3 | EXECOUTPUT | rm #OUTPATH#/p4/#ORIGINALFILENAME# | "
          "30000",
          "F#1 | sender | posttask | 0 | DELETE |  | 0",
          "F#1 | receiver | posttask | 0 | COPYRENAME | #OUTPATH#/p3/#ORIGINALFILENAME# | 0",
          "F#1 | receiver | posttask | 1 | TRANSFER | -file #OUTPATH#/p3/#ORIGINALFILENAME# "
          "-to s3 -rule F_2 -copyinfo | 0",
          "F#1 | receiver | posttask | 2 | DELETE |  | 0",
      }));
}

// A client (1) and its relay (2); an SFTP gateway (3) and the SFTP server
// behind it (4), which opens its own connections.
void AddSftpNetwork(RulesDbTest& t, model::Partner sftp_server) {
  // The SFTP server is passed in ready-made so that a test can change its password or
  // authentication before it is stored. It has to be built for id 4 with gateway 3, as it is
  // inserted after partners 1 to 3.
  t.AddSite({.id = 1, .ext_ptp = false, .ext_gateway = 2, .cc_relay = 2});
  t.AddSite({.id = 2, .ext_ptp = false, .ext_gateway = 3});
  t.AddPartner(1, 1, Kind::kClient);
  t.AddPartner(2, 1, Kind::kServer);
  t.AddPartner(3, 2, Kind::kGwsftp);
  t.AddPartner(std::move(sftp_server));
  t.AddRoute(1, 2, 0);
}

TEST_F(GenerationTest, ToAnSftpServerThroughItsGateway) {
  AddSftpNetwork(*this, testing::ValidPartner(4, 2, Kind::kSftpServer, 3));
  ExpectGenerated(7, "F", kDefault, 1, {4});
  // Unlike an FTP server, which gets a no-op rule, the SFTP server gets a template rule of its
  // own, F_3. It is the one hop in mode receive, because the server end opens the connection.
  EXPECT_EQ(RuleRows(), (Rows{
                            "F_3 | 7 | 3 -> 4 | 3 | receive",
                            "F_2 | 7 | 2 -> 3 | 2 | send",
                            "F | 7 | 1 -> 2 | 1 | send",
                        }));
  // F_2 has no TRANSFER to partner 4: the sftpc.sh command uploads the copy, and rm removes it two
  // tasks later. F_3 is left with a DELETE on each side.
  EXPECT_EQ(
      TaskRows(),
      (Rows{
          "F_3#3 | sender | posttask | 0 | DELETE |  | 0",
          "F_3#3 | receiver | posttask | 0 | DELETE |  | 0",
          "F_2#2 | sender | posttask | 0 | DELETE |  | 0",
          "F_2#2 | receiver | posttask | 0 | COPYRENAME | #OUTPATH#/p4/#ORIGINALFILENAME# | 0",
          "F_2#2 | receiver | posttask | 1 | EXEC | ./bin/sftpc.sh #HOSTID# --put --host "
          "10.0.0.4 --port 22 --username sftpuser --password sftppw "
          "#OUTPATH#/p4/#ORIGINALFILENAME# | 600000",
          "F_2#2 | receiver | posttask | 2 | DELETE |  | 0",
          "F_2#2 | receiver | posttask | 3 | EXECOUTPUT | rm #OUTPATH#/p4/#ORIGINALFILENAME# | "
          "30000",
          "F#1 | sender | posttask | 0 | DELETE |  | 0",
          "F#1 | receiver | posttask | 0 | COPYRENAME | #OUTPATH#/p3/#ORIGINALFILENAME# | 0",
          "F#1 | receiver | posttask | 1 | TRANSFER | -file #OUTPATH#/p3/#ORIGINALFILENAME# "
          "-to s3 -rule F_2 -copyinfo | 0",
          "F#1 | receiver | posttask | 2 | DELETE |  | 0",
      }));
}

TEST_F(GenerationTest, RefusesAPasswordThatWouldChangeTheCommandLine) {
  model::Partner sftp = testing::ValidPartner(4, 2, Kind::kSftpServer, 3);
  // The dollar sign is among the characters refused in an EXEC task, whose path is a command line.
  sftp.SftpPassword = db::NullString("pa$$word");
  AddSftpNetwork(*this, sftp);

  auto s = Generate(7, "F", kDefault, 1, {4});
  ASSERT_FALSE(s.ok());
  ASSERT_TRUE(s.error().Is<model::TemplateExecutionError>()) << s.error().message();
  EXPECT_EQ(s.error().message(),
            "Template Execution error: An error occured while generation rules: The value of "
            "'next.destination.SftpPassword' cannot be used in a task of type EXEC: it holds a "
            "blank, a control "
            "character, a quote or one of \\ ; | & $ ` < >");
  // The message may name the field but must not reveal its value.
  EXPECT_EQ(s.error().message().find("pa$$word"), std::string::npos);
  // The failure must leave nothing behind, not even the rules of the hops that need no password.
  EXPECT_EQ(Count("SELECT count(*) FROM rules"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM tasks"), 0);
}

// The partner's read does not fail on a secret it cannot decrypt; the
// generation, which may place it in a task, does.
TEST_F(GenerationTest, RefusesASecretThatCannotBeDecrypted) {
  AddSftpNetwork(*this, testing::ValidPartner(4, 2, Kind::kSftpServer, 3));
  // Written with plain SQL because storing the partner through the model would encrypt the text;
  // this value must reach the column unencrypted.
  testing::MustExec(*map_, "UPDATE partners SET sftp_password = 'not-hexadecimal!' WHERE id = 4");
  model::Partner read;
  // Reading the partner succeeds, so the failure below comes from the generation itself.
  PM_ASSERT_OK(map_->Get(read, 4));

  auto s = Generate(7, "F", kDefault, 1, {4});
  ASSERT_FALSE(s.ok());
  // The error names the column and the host id and lacks the template error prefix.
  EXPECT_EQ(s.error().message(),
            "Cannot decrypt the secret sftp_password of partner p4: the text is not hexadecimal");
  EXPECT_EQ(Count("SELECT count(*) FROM rules"), 0);
}

TEST_F(GenerationTest, KeyAuthenticationLeavesThePasswordOut) {
  model::Partner sftp = testing::ValidPartner(4, 2, Kind::kSftpServer, 3);
  // The same password is refused under password authentication; here it must not matter, because
  // it is never placed in the command.
  sftp.SftpPassword = db::NullString("pa$$word");
  sftp.SftpAuthent = model::AuthentMode::kCertificate;
  sftp.SftpPublicKey = db::NullString("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIB");
  AddSftpNetwork(*this, sftp);

  ExpectGenerated(7, "F", kDefault, 1, {4});
  // The command keeps --username but has no --password argument. The single expected row also
  // shows that there is just one EXEC task.
  EXPECT_EQ(Texts("SELECT path FROM tasks WHERE type = 'EXEC'"),
            Rows{"./bin/sftpc.sh #HOSTID# --put --host 10.0.0.4 --port 22 --username sftpuser "
                 "#OUTPATH#/p4/#ORIGINALFILENAME#"});
}

TEST_F(GenerationTest, TheTraceMasksTaskPaths) {
  AddSftpNetwork(*this, testing::ValidPartner(4, 2, Kind::kSftpServer, 3));
  // Drops what storing the network logged, so that the trace below covers the generation alone.
  TakeTrace();
  ExpectGenerated(7, "F", kDefault, 1, {4});
  const std::string trace = TakeTrace();
  // Shows that the insert was traced at all; the two checks that follow would also pass on an
  // empty trace.
  EXPECT_NE(trace.find("insert into \"tasks\""), std::string::npos) << trace;
  EXPECT_EQ(trace.find("sftppw"), std::string::npos) << trace;
  // This placeholder appears in ordinary task paths, so its absence shows that the whole path is
  // masked and not just the password.
  EXPECT_EQ(trace.find("#ORIGINALFILENAME#"), std::string::npos) << trace;
}

TEST_F(GenerationTest, ReportsTemplateFailuresAsTheirOwnKind) {
  AddSite({.id = 1});
  AddPartner(1, 1, Kind::kServer);
  AddPartner(2, 1, Kind::kServer);
  // Stores a template with a single rule and returns its id. Without `when` the condition stays
  // NULL and the rule applies to the hop. The insert is checked with a non-fatal macro because a
  // fatal one cannot be used in a lambda that returns a value.
  auto add = [&](const std::string& name, std::optional<std::string> when, std::string mode) {
    model::Template tpl;
    tpl.Name = name;
    model::TemplateRule r;
    r.Name = "{{flow_name}}";
    r.RuleMode = std::move(mode);
    if (when) r.RuleWhen = db::NullString(*when);
    tpl.Rules = {r};
    PM_EXPECT_OK(map_->Insert(tpl));
    return tpl.Id;
  };
  // The templates are stored while this array is initialised, before the loop runs. The causes
  // cover a condition that does not hold, a mode that contradicts the side opening the connection,
  // and an unknown mode. The second message shows the rule's name as written in the template, with
  // {{flow_name}} not replaced.
  struct Case {
    std::int64_t tpl;
    std::string cause;
  } cases[] = {
      {add("never", "never", "auto"), "No rule match"},
      {add("recv", std::nullopt, "recv"),
       "The rule {{flow_name}} cannot be used on this path: Rule and Infra "
       "incompatible"},
      {add("no mode", std::nullopt, "sideways"), "invalid mode 'sideways' for rule"},
  };
  // The hop 1 -> 2 is opened by either end; make it the origin's.
  PM_ASSERT_OK(map_->Exec("UPDATE sites SET int_ptp = false, int_gateway = 2"));
  // The flows start from this client, which opens the connection to 2, so a rule in mode recv
  // cannot serve the hop.
  AddPartner(3, 1, Kind::kClient);
  for (const auto& c : cases) {
    auto s = Generate(7, "F", c.tpl, 3, {2});
    ASSERT_FALSE(s.ok());
    ASSERT_TRUE(s.error().Is<model::TemplateExecutionError>()) << s.error().message();
    EXPECT_EQ(s.error().message(),
              "Template Execution error: An error occured while generation rules: " + c.cause);
    // The error's own text leaves out the "Template Execution error: " prefix that message() adds.
    EXPECT_EQ(s.error().As<model::TemplateExecutionError>()->text,
              "An error occured while generation rules: " + c.cause);
  }
  EXPECT_EQ(Count("SELECT count(*) FROM rules"), 0);
}

TEST_F(GenerationTest, ReportsOtherFailuresAsPlainErrors) {
  AddSite({.id = 1});
  AddPartner(1, 1, Kind::kServer);
  AddPartner(2, 1, Kind::kServer);
  utils::Graph graph;
  // The graph is built by hand and InsertRules called directly, so that routes no search would
  // return can be tried: 99 has an edge but no partner, and 1 -> 3 has no edge.
  graph.AddEdge(1, 2, 0);
  graph.AddEdge(2, 99, 0);
  graph.Build(true);
  const std::vector<std::vector<std::int64_t>> to_2{{1, 2}}, to_99{{1, 2, 99}}, to_3{{1, 3}};
  // Each case breaks one thing and keeps the rest valid. A null graph is reported as a missing
  // edge, like a graph without that edge, and null parameters are accepted.
  struct Case {
    std::string name;
    model::FlowRulesInput flow;
    std::string error;
  } cases[] = {
      {"no route", {7, "F", kDefault, nullptr, {}, &graph}, "No route set for the flow"},
      {"no edge", {7, "F", kDefault, nullptr, to_3, &graph}, "Edge from 1 to 3 not found"},
      {"no graph", {7, "F", kDefault, nullptr, to_2, nullptr}, "Edge from 1 to 2 not found"},
      {"no partner",
       {7, "F", kDefault, nullptr, to_99, &graph},
       "    Cannot get partner 99 from database: sql: no rows in result set"},
  };
  for (const auto& c : cases) {
    // Each case gets its own transaction, which is never committed.
    auto tx = Begin();
    auto s = model::InsertRules(c.flow, *tx);
    ASSERT_FALSE(s.ok()) << c.name;
    EXPECT_EQ(s.error().message(), c.error) << c.name;
    EXPECT_FALSE(s.error().Is<model::TemplateExecutionError>()) << c.name;
  }
  auto tx = Begin();
  // The route and graph are valid here and only the template id 42 is unknown. The error must
  // still be recognisable as a missing row, not turned into a template error.
  auto s = model::InsertRules({7, "F", 42, nullptr, to_2, &graph}, *tx);
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(db::IsNoRow(s.error())) << s.error().message();
  EXPECT_FALSE(s.error().Is<model::TemplateExecutionError>());
}

TEST_F(GenerationTest, ReadsThePartnersAndTheTemplateOnceAndStoresInOneStatementEach) {
  AddRelayNetwork(*this);
  // Clears the queries made while storing the network, which would otherwise be counted.
  TakeTrace();
  ExpectGenerated(7, "F", kDefault, 1, {4, 5});
  const std::string trace = TakeTrace();
  auto count = [&](const std::string& what) {
    std::size_t n = 0;
    // Restarts one character after each match, so the search moves on and ends when find returns
    // npos.
    for (auto at = trace.find(what); at != std::string::npos; at = trace.find(what, at + 1)) ++n;
    return n;
  };
  // The ids are the union of the routes 1-2-3-4 and 1-2-3-5, so the three shared partners are
  // asked for once. The next check rules out additional reads of single partners.
  EXPECT_EQ(count("FROM partners WHERE id = ANY($1::bigint[]) [{1,2,3,4,5}]"), 1u) << trace;
  EXPECT_EQ(count("from \"partners\" where"), 0u) << trace;
  EXPECT_EQ(count("from \"templates\" where"), 1u) << trace;
  EXPECT_EQ(count("FROM template_rules WHERE tpl_id=$1 ORDER BY rule_order"), 1u) << trace;
  // One query fetches the tasks for the whole template, not one per template rule.
  EXPECT_EQ(count("FROM template_tasks WHERE rule_id"), 1u) << trace;
  // For this network, the four rules go in with one statement and their fourteen tasks with
  // another.
  EXPECT_EQ(count("insert into \"rules\""), 1u) << trace;
  EXPECT_EQ(count("insert into \"tasks\""), 1u) << trace;
}

TEST_F(GenerationTest, FlowParametersReachTheTemplate) {
  AddSite({.id = 1});
  AddPartner(1, 1, Kind::kServer);
  AddPartner(2, 1, Kind::kServer);
  model::Template tpl;
  tpl.Name = "params";
  model::TemplateRule r;
  // For flow F with suffix "x" this gives "F" + "_" + "x" + "", that is F_x: a parameter that was
  // not passed renders as an empty text and is no error.
  r.Name = "{{flow_name}}_{{params.suffix}}{{params.missing}}";
  r.RuleMode = "auto";
  model::TemplateTask log;
  log.Type = "LOG";
  // Renders as "3 [2]": the number behind types.FTP, then the final destinations as a list of ids.
  log.TaskPath = db::NullString("{{types.FTP}} {{final_destinations}}");
  // The condition sees the flow parameters too; were it false, the task would be missing from the
  // rows.
  log.TaskCondition = db::NullString("params.suffix == \"x\"");
  // Placed under Receiver.Pre, so the row must read receiver and pretask.
  r.Tasks.Receiver.Pre = {log};
  tpl.Rules = {r};
  PM_ASSERT_OK(map_->Insert(tpl));

  auto s = Generate(7, "F", tpl.Id, 1, {2}, db::Json{{"suffix", "x"}});
  PM_ASSERT_OK(s);
  EXPECT_EQ(RuleRows(), Rows{"F_x | 7 | 1 -> 2 | 1 | send"});
  EXPECT_EQ(TaskRows(), Rows{"F_x#1 | receiver | pretask | 0 | LOG | 3 [2] | 0"});
}

}  // namespace
}  // namespace pm::rulestest
