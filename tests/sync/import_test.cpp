// The import run in process, on the test's table map.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "model/des_key.h"
#include "model/tables.h"
#include "model/validation.h"
#include "sync/sync.h"
#include "tests/support/assert_ok.h"
#include "tests/sync/fixture.h"

namespace pm::synctest {
namespace {

using model::Partner;

// The progress clock: 2026/03/04 05:06:07 on the local clock.
utils::ManualClock Clock() {
  // Built from local civil time, so the expected digits are the same whatever zone the machine is
  // in. The clock stands still between lines, which lets Lines use one constant stamp.
  return utils::ManualClock(utils::Time::FromCivil({2026, 3, 4, 5, 6, 7}, utils::Zone::kLocal));
}

// Builds the exact progress text of a run: the message "siteid: 4" becomes "2026/03/04 05:06:07
// siteid: 4" and a newline. No messages give "".
std::string Lines(std::initializer_list<std::string> messages) {
  std::string out;
  for (const auto& m : messages) out += "2026/03/04 05:06:07 " + m + "\n";
  return out;
}

// Puts type, roles, both port groups and the autosync mark on one line, so a single comparison
// covers them. Flags appear only when set: a client without ports reads "cli q37 client q37
// 0,0,0,0,0 gw 0,0,0,0,0 autosync".
std::string Summary(const Partner& p) {
  return fmt::format("{} {}{}{} q37 {},{},{},{},{} gw {},{},{},{},{}{}", p.HostId,
                     model::String(p.Type), p.IsClient ? " client" : "",
                     p.IsServer ? " server" : "", p.PortQ37, p.PortQ37Ssl, p.PortQ37Monitoring,
                     p.PortQ37Admin, p.PortQ37Rest, p.PortGwftp, p.PortGwftpMonitoring,
                     p.PortGwftpAdmin, p.PortGwftpPassiveMin, p.PortGwftpPassiveMax,
                     p.Autosync ? " autosync" : "");
}

class ImportTest : public SyncDbTest {
 protected:
  // Runs the import on the suite's map with the fixed clock. An empty key stands for the suite's
  // key file, so tests name a key only to make it fail.
  utils::Status Import(std::string suffix = kSuffix, std::string key = "") {
    // Empties the stream first, so after a second run progress_ holds that run's lines alone.
    progress_.str("");
    return sync::Import(*map_, {key.empty() ? key_file_ : key, std::move(suffix)}, progress_,
                        clock_);
  }

  utils::ManualClock clock_ = Clock();
  std::ostringstream progress_;
};

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // Resumes one character after each match, so overlapping matches count too: "aa" occurs twice in
  // "aaa".
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(ImportTest, EachKindGivesItsTypeRolesAndPorts) {
  Add(Row("srv", "Paris", "server"));
  Add(Row("gw", "Paris", "gwftp"));
  Add(Row("cli", "Lyon", "client"));
  // "Server" with a capital matches neither "server" nor "gwftp", so the partner below is a plain
  // client with ten zero ports, although Row filled them all in.
  Add(Row("cap", "Lyon", "Server"));  // kinds compare exactly
  auto s = Import();
  PM_ASSERT_OK(s);

  const auto sites = Sites();
  ASSERT_EQ(sites.size(), 2u);
  EXPECT_EQ(sites[0].Name, "Paris");
  EXPECT_EQ(sites[1].Name, "Lyon");
  for (const auto& site : sites) EXPECT_FALSE(site.Autosync) << site.Name;
  // Sites() sorts by id, and Paris comes first because the first row that names it is met before
  // those for Lyon.
  const std::int64_t paris = sites[0].Id, lyon = sites[1].Id;

  std::vector<std::string> got;
  for (const Partner& p : Partners()) {
    got.push_back(Summary(p));
    // Of the four partners, srv and gw belong to Paris, cli and cap to Lyon.
    EXPECT_EQ(p.SiteId, db::NullInt64(p.HostId == "srv" || p.HostId == "gw" ? paris : lyon))
        << p.HostId;
    EXPECT_EQ(p.HostIdSsl, p.HostId + "-ssl");
    EXPECT_EQ(p.Ip, p.HostId + ".example.net");
    EXPECT_EQ(Decrypt(p.Password), p.HostId + kSuffix);
    EXPECT_EQ(p.Data, (db::Json{{"env", "prod"},
                                {"appName", "app-" + p.HostId},
                                {"idApp", "id-" + p.HostId},
                                {"hostName", "host-" + p.HostId}}));
    EXPECT_FALSE(p.IsExternal);
  }
  // A server takes the Q37 ports only, a gateway takes both groups, and a client takes none. In
  // both server and gateway the client role is set as well.
  const std::vector<std::string> want = {
      "cap q37 client q37 0,0,0,0,0 gw 0,0,0,0,0 autosync",
      "cli q37 client q37 0,0,0,0,0 gw 0,0,0,0,0 autosync",
      "gw gwftp client server q37 7001,7002,7003,7004,7005 gw 7011,7012,7013,7014,7015 autosync",
      "srv q37 client server q37 7001,7002,7003,7004,7005 gw 0,0,0,0,0 autosync",
  };
  EXPECT_EQ(got, want);

  // Four rows give four pairs of "siteid" and "instance does not exist", but only the first row of
  // each site adds a "Creating site" line.
  EXPECT_EQ(progress_.str(), Lines({"Creating site 'Paris'", fmt::format("siteid: {}", paris),
                                    "instance does not exist", fmt::format("siteid: {}", paris),
                                    "instance does not exist", "Creating site 'Lyon'",
                                    fmt::format("siteid: {}", lyon), "instance does not exist",
                                    fmt::format("siteid: {}", lyon), "instance does not exist"}));
  // Each site name is looked up once.
  EXPECT_EQ(Occurrences(sql_trace_->Take(), "SELECT * FROM sites WHERE name = $1"), 2u);
}

// Changes each partner between two runs, then checks field by field which values the import writes
// again and which it leaves alone.
TEST_F(ImportTest, ASecondRunKeepsTheIdsMarksTheSitesAndKeepsWhatOthersSet) {
  Add(Row("srv", "Paris", "server"));
  Add(Row("cli", "Lyon", "client"));
  PM_ASSERT_OK(Import());
  const auto first = Partners();
  const auto first_sites = Sites();
  ASSERT_EQ(first.size(), 2u);

  // What operators and the history job set, and what they should not.
  for (Partner p : first) {
    // p is a copy, so first keeps the values of the first run for the id comparison below.
    p.Description = "set by hand";
    p.IsExternal = true;
    p.LastLogSync = db::NullTime(utils::Time::UnixUTC(1'750'000'000));
    // "owner" is a key the import doesn't write, while "appName" is one of its four. After the
    // second run the former must survive and the latter must be back to the row's value.
    p.Data.Set("owner", "ops");
    p.Data.Set("appName", "renamed");
    p.FtpClientUsername = db::NullString("ftpuser");
    p.FtpClientPassword = db::NullString("ftp-pass");
    p.FtpServerDirectory = db::NullString("/in");
    p.SftpUsername = db::NullString("sftpuser");
    p.Ip = "moved.example.net";
    p.PortQ37 = 5;
    // The import sets this mark again, so clearing it by hand doesn't last beyond the next run.
    p.Autosync = false;
    auto n = map_->Update(p);
    PM_ASSERT_OK(n);
  }

  auto s = Import();
  PM_ASSERT_OK(s);
  const auto sites = Sites();
  ASSERT_EQ(sites.size(), 2u);
  for (std::size_t i = 0; i < sites.size(); ++i) {
    EXPECT_EQ(sites[i].Id, first_sites[i].Id);
    // These sites were made unmarked by the first run; being found by name in the second is what
    // marks them.
    EXPECT_TRUE(sites[i].Autosync) << sites[i].Name;
  }
  const auto again = Partners();
  ASSERT_EQ(again.size(), 2u);
  for (std::size_t i = 0; i < again.size(); ++i) {
    const Partner& p = again[i];
    SCOPED_TRACE(p.HostId);
    EXPECT_EQ(p.Id, first[i].Id);
    // Owned by the import: built again from the row.
    EXPECT_EQ(p.Ip, p.HostId + ".example.net");
    // The hand-set 5 is replaced in both partners: by 7001 for the server and by 0 for the client,
    // whose ports the import clears.
    EXPECT_EQ(p.PortQ37, p.HostId == "srv" ? 7001 : 0);
    EXPECT_TRUE(p.Autosync);
    EXPECT_EQ(Decrypt(p.Password), p.HostId + kSuffix);
    // The four imported keys are rebuilt from the row and merged over the stored object, which is
    // how "owner" stays.
    EXPECT_EQ(p.Data, (db::Json{{"env", "prod"},
                                {"appName", "app-" + p.HostId},
                                {"idApp", "id-" + p.HostId},
                                {"hostName", "host-" + p.HostId},
                                {"owner", "ops"}}));
    // Kept.
    EXPECT_EQ(p.Description, "set by hand");
    EXPECT_TRUE(p.IsExternal);
    EXPECT_EQ(p.LastLogSync, db::NullTime(utils::Time::UnixUTC(1'750'000'000)));
    EXPECT_EQ(p.FtpClientUsername, db::NullString("ftpuser"));
    EXPECT_EQ(p.FtpClientPassword, db::NullString("ftp-pass"));
    EXPECT_EQ(p.FtpServerDirectory, db::NullString("/in"));
    EXPECT_EQ(p.SftpUsername, db::NullString("sftpuser"));
  }
  EXPECT_EQ(progress_.str(),
            Lines({fmt::format("siteid: {}", sites[0].Id), "The instance exists",
                   fmt::format("siteid: {}", sites[1].Id), "The instance exists"}));
}

TEST_F(ImportTest, ASiteNameBorneByOneSiteMarksItAndOtherwiseMakesANewOne) {
  // Seeds one site named "One" and two named "Twin" with fixed ids, so the test can tell them from
  // a site the import makes.
  Exec(
      "INSERT INTO sites (id, name, int_ptp, ext_ptp, has_http_proxy, http_proxy, autosync) VALUES "
      "(501, 'One', true, true, false, '', false), (502, 'Twin', true, true, false, '', false), "
      "(503, 'Twin', true, true, false, '', false)");
  Add(Row("a", "One", "server"));
  // Two sites bear this name, so the import can't tell which is meant: it leaves both unmarked and
  // creates a third.
  Add(Row("b", "Twin", "server"));
  auto s = Import();
  PM_ASSERT_OK(s);

  std::vector<std::string> got;
  for (const auto& site : Sites()) {
    // The new site's id isn't known beforehand, so sites outside 501 to 503 are listed as "new".
    const bool seeded = site.Id >= 501 && site.Id <= 503;
    got.push_back(fmt::format("{} {}{}", seeded ? std::to_string(site.Id) : "new", site.Name,
                              site.Autosync ? " autosync" : ""));
  }
  // Sorts by text, which puts "new Twin" after the numbered sites whatever id it received.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got,
            (std::vector<std::string>{"501 One autosync", "502 Twin", "503 Twin", "new Twin"}));
  const auto partners = Partners();
  ASSERT_EQ(partners.size(), 2u);
  EXPECT_EQ(partners[0].SiteId, db::NullInt64(501));
  // Checks that the partner of row "b" hangs on the new site and on neither of the seeded twins.
  EXPECT_EQ(Count(fmt::format(
                "SELECT count(*) FROM sites WHERE id = {} AND name = 'Twin' AND NOT autosync "
                "AND id NOT IN (502, 503)",
                partners[1].SiteId.Int64)),
            1);
  EXPECT_EQ(Occurrences(progress_.str(), "Creating site"), 1u);
}

TEST_F(ImportTest, ADuplicateTiersIdStopsTheImportAndLeavesNothingWritten) {
  Add(Row("srv", "Paris", "server"));
  Add(Row("other", "Lyon", "server"));
  // Repeats the tiers id of the first row, so the import fails after earlier rows have been
  // handled; the zero counts at the end show that their sites and partners were rolled back.
  Add(Row("srv", "Lyon", "client"));
  auto s = Import();
  ASSERT_FALSE(s.ok());
  // The error is wrapped with the row's tiers id, yet the validation errors can still be taken out
  // of it by type.
  const auto* errors = s.error().As<model::ValidationErrors>();
  ASSERT_NE(errors, nullptr) << s.error().message();
  EXPECT_EQ((*errors)["hostid"], (std::vector<std::string>{"Ce nom est déjà utilisé"}));
  EXPECT_EQ(s.error().message(),
            "Cannot import the inventory row of tiers id 'srv': " + errors->Text());
  EXPECT_EQ(Count("SELECT count(*) FROM sites"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM partners"), 0);
}

TEST_F(ImportTest, NullColumnsReadAsEmptyTextsAndZeroPorts) {
  // Plain SQL is used to store real NULLs in the columns. The ids, the address and the site name
  // stay filled in.
  Exec(
      "INSERT INTO ref_instances (app_name, id_app, env, tiers_id, tiers_id_ssl, host_name, "
      "ip_address, "
      "site_name, type, port_q37, port_q37_ssl, port_q37_monitoring, port_q37_admin, "
      "port_q37_rest, "
      "port_gwftp, port_gwftp_monitoring, port_gwftp_admin, port_gwftp_passive_min, "
      "port_gwftp_passive_max) VALUES (NULL, NULL, NULL, 'nul', 'nul-ssl', NULL, "
      "'nul.example.net', "
      "'Paris', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
  auto s = Import();
  PM_ASSERT_OK(s);
  const auto partners = Partners();
  ASSERT_EQ(partners.size(), 1u);
  // A NULL type reads as "", which is neither "server" nor "gwftp", so the partner becomes a
  // client, for which zero ports are accepted.
  EXPECT_EQ(Summary(partners[0]), "nul q37 client q37 0,0,0,0,0 gw 0,0,0,0,0 autosync");
  EXPECT_EQ(partners[0].Data,
            (db::Json{{"env", ""}, {"appName", ""}, {"idApp", ""}, {"hostName", ""}}));
}

// Each case adds its rows, optionally spoils one with SQL, and expects the whole message. The
// first case also has a valid row, whose partner must not remain. In the second, the NULL port
// reads as 0, outside 1 to 65535, and is refused because the row is a server.
TEST_F(ImportTest, EveryErrorOfARowNamesItsTiersId) {
  const struct {
    const char* name;
    std::vector<model::Ref_instance> rows;
    const char* sql;  // run after adding the rows
    std::string error;
  } cases[] = {
      {"a refused partner",
       {Row("ok", "Paris", "server"), Row("noip", "Paris", "server")},
       "UPDATE ref_instances SET ip_address = '' WHERE tiers_id = 'noip'",
       "Cannot import the inventory row of tiers id 'noip': Validation errors: map[ip:[Veuillez "
       "choisir "
       "une addresse IP ou un nom DNS pour le partenaire]]"},
      {"a server port read from NULL",
       {Row("nulport", "Paris", "server")},
       "UPDATE ref_instances SET port_q37_rest = NULL",
       "Cannot import the inventory row of tiers id 'nulport': Validation errors: "
       "map[portQ37Rest:[Veuillez "
       "saisir un numéro de port compris entre 1 et 65535]]"},
      {"a tiers id listed twice",
       {Row("dup", "Paris", "server"), Row("dup", "Lyon", "client")},
       "",
       "Cannot import the inventory row of tiers id 'dup': Validation errors: map[hostid:[Ce nom "
       "est déjà "
       "utilisé] hostidssl:[Ce nom est déjà utilisé]]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the inventory is emptied between cases; no partners need deleting, since each failed
    // import must leave none, as the count below checks.
    Exec("DELETE FROM ref_instances");
    for (const auto& row : c.rows) Add(row);
    // An empty text means that the case has no statement to run.
    if (*c.sql) Exec(c.sql);
    auto s = Import();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), c.error);
    EXPECT_NE(s.error().As<model::ValidationErrors>(), nullptr);
    EXPECT_EQ(Count("SELECT count(*) FROM partners"), 0);
  }
}

TEST_F(ImportTest, RefusesBeforeReadingTheInventory) {
  Add(Row("srv", "Paris", "server"));
  // Drops the INSERT traced by Add, so the trace read in the loop holds only what Import sends.
  sql_trace_->Take();
  const struct {
    const char* name;
    const char* suffix;
    std::string key;
    std::string error;
  } cases[] = {
      {"an empty password suffix", "", key_file_,
       "Cannot import the reference inventory: the password suffix (option "
       "--q37-sync-password-suffix, key SyncPasswordSuffix of the section [q37]) is empty, so "
       "every "
       "imported partner's password would be its public tiers id"},
      {"an unreadable key file", kSuffix, dir_ + "/missing.key",
       "open " + dir_ + "/missing.key: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = Import(c.suffix, c.key);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), c.error);
    // An empty trace means that not even the inventory SELECT or a "begin;" was sent: both
    // settings are checked before the database is touched.
    EXPECT_EQ(sql_trace_->Take(), "");
    EXPECT_EQ(progress_.str(), "");
  }
  EXPECT_EQ(Count("SELECT count(*) FROM partners"), 0);
}

// With no rows there is nothing to write, but the transaction is still begun and committed, and no
// progress line is printed.
TEST_F(ImportTest, AnEmptyInventoryCommitsAnEmptyTransaction) {
  auto s = Import();
  PM_ASSERT_OK(s);
  const std::string trace = sql_trace_->Take();
  // Read before the transaction begins.
  const auto read = trace.find("SELECT * FROM ref_instances"), begin = trace.find("begin;");
  ASSERT_NE(read, std::string::npos) << trace;
  ASSERT_NE(begin, std::string::npos) << trace;
  // The position in the trace gives the order of the statements: the inventory is read first,
  // outside the transaction.
  EXPECT_LT(read, begin);
  // The search starts at the "begin;" found above, so only a commit that follows it counts.
  EXPECT_NE(trace.find("commit;", begin), std::string::npos) << trace;
  EXPECT_EQ(progress_.str(), "");
}

TEST_F(ImportTest, AFailedLookUpIsShownWithTheErrorsKindAndRollsBack) {
  // A database whose partners table is missing: the host-id look-up fails.
  auto params = testing::FreshDatabase("sync_no_partners");
  PM_ASSERT_OK(params);
  // Uses a map and a database of its own, since the suite's database has the partners table that
  // this test needs to be absent.
  db::TableMap map(std::make_unique<db::Pool>(*params), false);
  model::RegisterTables(map);
  const auto statements = map.CreateStatements();
  // Creates two of the registered tables and leaves partners out; the map still knows that table,
  // so the import's query for it reaches the server and fails there.
  for (const char* table : {"sites", "ref_instances"}) PM_ASSERT_OK(map.Exec(statements.at(table)));
  auto row = Row("srv", "Paris", "server");
  PM_ASSERT_OK(map.Insert(row));

  // Calls the import directly, because the fixture's helper is bound to the suite's map.
  auto s = sync::Import(map, {key_file_, kSuffix}, progress_, clock_);
  ASSERT_FALSE(s.ok());
  const std::string prefix = "Cannot import the inventory row of tiers id 'srv': ";
  ASSERT_EQ(s.error().message().substr(0, prefix.size()), prefix);
  // What follows the row prefix is the database's own message. The progress line repeats it
  // without the prefix but with the error's kind, so the expected line is built from it.
  const std::string cause = s.error().message().substr(prefix.size());
  EXPECT_NE(s.error().As<db::SqlError>(), nullptr);
  const std::string progress = progress_.str();
  const std::string error_line =
      "2026/03/04 05:06:07 error: SqlError(SQLSTATE 42P01): " + cause + "\n";
  // Must hold before the subtraction below: the sizes are unsigned, and a shorter progress text
  // would wrap to a huge offset.
  ASSERT_GE(progress.size(), error_line.size());
  EXPECT_EQ(progress.substr(progress.size() - error_line.size()), error_line);
  // Starts at -1 so that a count that was never read can't pass for the expected 0.
  std::int64_t sites = -1;
  PM_ASSERT_OK(map.SelectOne(sites, "SELECT count(*) FROM sites"));
  EXPECT_EQ(sites, 0);
}

}  // namespace
}  // namespace pm::synctest
