// `plovo-manager db sync` run as a program against the test database.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "tests/sync/fixture.h"

namespace pm::synctest {
namespace {

struct Outcome {
  // Stays -1 unless the command exits normally, so it can't be mistaken for an exit code (0 to
  // 255).
  int status = -1;
  std::string out;
  std::string err;
};

// Makes one shell word of any text. Inside single quotes the shell treats only the quote itself
// specially, so each one closes the word, adds an escaped quote and reopens it: it's becomes
// 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Progress lines' clock: a zone 14 hours east of UTC, far from the
// machine's.
constexpr const char* kZone = "PMT-14";

class CommandTest : public SyncDbTest {
 protected:
  // Looks the name up among the connection parameters of the test database; a missing one gives
  // "", which the program then receives as an empty option value.
  std::string Param(const std::string& name) {
    for (const auto& [k, v] : params_) {
      if (k == name) return v;
    }
    return "";
  }

  // Runs the program through the shell and collects its exit code and both output streams. The
  // extra arguments go last, after the connection, key and suffix options.
  Outcome Sync(std::vector<std::string> extra = {}, bool with_suffix = true) {
    std::vector<std::string> args = {"db",        "sync",          "--db-host",    Param("host"),
                                     "--db-port", Param("port"),   "--db-user",    Param("user"),
                                     "--db-name", Param("dbname"), "--q37-deskey", key_file_};
    if (with_suffix) {
      args.push_back("--q37-sync-password-suffix");
      args.push_back(kSuffix);
    }
    args.insert(args.end(), extra.begin(), extra.end());
    // The assignment before the command sets TZ for the program alone; the test process keeps its
    // own zone, so Messages has to apply the 14 hours itself.
    std::string command = std::string("TZ=") + kZone + " " + Quote(PM_PROGRAM);
    for (const auto& a : args) command += " " + Quote(a);
    // The same two files serve each run, and the redirections truncate them, so a second Sync in a
    // test sees only its own output.
    const std::string out = dir_ + "/out", err = dir_ + "/err";
    command += " >" + Quote(out) + " 2>" + Quote(err);
    // Blocks until the program has ended, so both files are complete when they are read below.
    const int raw = std::system(command.c_str());
    Outcome o;
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.out = ReadFile(out);
    o.err = ReadFile(err);
    return o;
  }

  // The messages of progress lines, each checked for its local date and
  // time within a few minutes of now.
  static std::vector<std::string> Messages(const std::string& err) {
    // Groups 1 to 6 are the date and time, group 7 is the message that callers compare.
    static const std::regex line(R"((\d{4})/(\d{2})/(\d{2}) (\d{2}):(\d{2}):(\d{2}) (.*))");
    const utils::Time now = utils::Time::Now();
    std::vector<std::string> out;
    std::istringstream in(err);
    for (std::string text; std::getline(in, text);) {
      std::smatch m;
      if (!std::regex_match(text, m, line)) {
        // A line of another shape is kept with a prefix instead of being dropped, so a comparison
        // of the whole list fails on it, and a test that expects an error line can look for it.
        out.push_back("not a progress line: " + text);
        continue;
      }
      // Reads the stamp at a fixed offset of 50400 seconds east. A line "2026/03/05 02:00:00" thus
      // means 12:00:00 UTC on 2026/03/04. Had the program printed UTC instead, the stamp would
      // come out 14 hours early, far beyond the 300 seconds allowed.
      const utils::Time stamp =
          utils::Time::FromCivil({std::stoll(m[1]), std::stoi(m[2]), std::stoi(m[3]),
                                  std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6])},
                                 utils::Zone::kFixed, 14 * 3600);
      EXPECT_LT(std::abs(std::chrono::duration_cast<std::chrono::seconds>(now.Sub(stamp)).count()),
                300)
          << text;
      out.push_back(m[7]);
    }
    return out;
  }
};

TEST_F(CommandTest, ImportsServersGatewaysAndClientsThenImportsThemAgain) {
  Add(Row("srv", "Paris", "server"));
  Add(Row("gw", "Paris", "gwftp"));
  Add(Row("cli", "Lyon", "client"));

  const Outcome first = Sync();
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "");
  const auto sites = Sites();
  // Fatal, because the id lambda below indexes sites 0 and 1.
  ASSERT_EQ(sites.size(), 2u);
  const auto id = [&](int i) {
    return fmt::format("siteid: {}", sites[static_cast<std::size_t>(i)].Id);
  };
  EXPECT_EQ(Messages(first.err),
            (std::vector<std::string>{"Creating site 'Paris'", id(0), "instance does not exist",
                                      id(0), "instance does not exist", "Creating site 'Lyon'",
                                      id(1), "instance does not exist"}));
  // Partners() sorts by host id, so the list reads cli, gw, srv although the rows were added as
  // srv, gw, cli.
  std::vector<std::string> got;
  for (const auto& p : Partners()) {
    got.push_back(fmt::format("{} {} {} {} {}", p.HostId, model::String(p.Type), p.IsServer,
                              p.PortQ37Rest, p.PortGwftp));
    EXPECT_TRUE(p.Autosync);
    EXPECT_EQ(Decrypt(p.Password), p.HostId + kSuffix);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"cli q37 false 0 0", "gw gwftp true 7005 7011",
                                           "srv q37 true 7005 0"}));
  // A site that the import creates itself starts unmarked. The second run finds it by name and
  // marks it, which the end of this test checks.
  for (const auto& site : sites) EXPECT_FALSE(site.Autosync);

  const auto partners = Partners();
  const Outcome second = Sync();
  ASSERT_EQ(second.status, 0) << second.err;
  // No "Creating site" line this time: each of the three rows finds its site and its partner.
  EXPECT_EQ(Messages(second.err),
            (std::vector<std::string>{id(0), "The instance exists", id(0), "The instance exists",
                                      id(1), "The instance exists"}));
  const auto again = Partners();
  ASSERT_EQ(again.size(), partners.size());
  // Both lists are in host id order, so equal positions are the same partner; an equal id means
  // the row was updated and not deleted and inserted again.
  for (std::size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i].Id, partners[i].Id);
  const auto sites_again = Sites();
  ASSERT_EQ(sites_again.size(), 2u);
  for (const auto& site : sites_again) EXPECT_TRUE(site.Autosync) << site.Name;
}

TEST_F(CommandTest, ADuplicateTiersIdEndsWith100AndChangesNothing) {
  Add(Row("srv", "Paris", "server"));
  // A good first run gives a baseline, so the test can tell that the failing run leaves earlier
  // partners in place.
  ASSERT_EQ(Sync().status, 0);
  const auto partners = Partners();
  // Row derives the SSL id from the tiers id, so these two rows clash on both hostid and
  // hostidssl, and the expected message names both. The site "Nowhere" appears in no other row, so
  // finding it afterwards would mean that part of the run was kept.
  Add(Row("dup", "Nowhere", "server"));
  Add(Row("dup", "Nowhere", "client"));

  const Outcome o = Sync();
  EXPECT_EQ(o.status, 100);
  EXPECT_EQ(o.out, "");
  const auto messages = Messages(o.err);
  ASSERT_FALSE(messages.empty());
  // The error closes standard error, after the progress lines.
  EXPECT_EQ(
      messages.back(),
      "not a progress line: Cannot import the inventory row of tiers id 'dup': Validation errors: "
      "map[hostid:[Ce nom est déjà utilisé] hostidssl:[Ce nom est déjà utilisé]]");
  EXPECT_EQ(Count("SELECT count(*) FROM sites WHERE name = 'Nowhere'"), 0);
  EXPECT_EQ(Partners().size(), partners.size());
}

TEST_F(CommandTest, AnEmptyPasswordSuffixIsRefused) {
  Add(Row("srv", "Paris", "server"));
  const Outcome o = Sync({}, false);
  EXPECT_EQ(o.status, 100);
  // Compares the whole of standard error, so a progress line before the refusal would fail the
  // test too.
  EXPECT_EQ(o.err,
            "Cannot import the reference inventory: the password suffix (option "
            "--q37-sync-password-suffix, key SyncPasswordSuffix of the section [q37]) is empty, so "
            "every imported partner's password would be its public tiers id\n");
  EXPECT_EQ(Count("SELECT count(*) FROM partners"), 0);
}

TEST_F(CommandTest, LogsGoToStandardOutputWhateverTheConfigurationSays) {
  const std::string log_file = dir_ + "/sync.log";
  // Names a log file on the command line, then checks that the SQL log came out on standard output
  // and that the file was never created.
  const Outcome o = Sync({"--log-to", log_file, "--log-level", "DEBUG", "--log-sql-statements"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("SELECT * FROM ref_instances"), std::string::npos) << o.out;
  EXPECT_EQ(access(log_file.c_str(), F_OK), -1);
}

}  // namespace
}  // namespace pm::synctest
