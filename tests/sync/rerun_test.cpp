// Reruns of the import: only what a row changes is written.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "sync/sync.h"
#include "tests/support/assert_ok.h"
#include "tests/sync/fixture.h"

namespace pm::synctest {
namespace {

// Each test takes a reading with Versions, runs Import, takes another reading and hands both to
// Written, which names the rows stored anew in between. Nothing here looks at why the import wrote
// a row; a new row version counts even if its values equal the old ones.
class RerunTest : public SyncDbTest {
 protected:
  // The progress text goes into a local stream and is dropped, so the returned status alone tells
  // how the run went. Without an argument a rerun uses the same suffix as the run before it;
  // another suffix changes the password wanted for each partner.
  utils::Status Import(std::string suffix = kSuffix) {
    std::ostringstream progress;
    return sync::Import(*map_, {key_file_, std::move(suffix)}, progress);
  }

  // Each row's transaction id, by host id or site name: a write changes it.
  std::map<std::string, std::string> Versions() {
    std::map<std::string, std::string> out;
    // PostgreSQL stores an updated row as a new version that carries the updating transaction's id
    // in xmin, so an update to equal values shows up too. The prefixes keep a partner and a site
    // of the same name apart in the map.
    for (const auto& line :
         testing::Texts(*map_,
                        "SELECT 'partner ' || hostid || '=' || xmin::text FROM partners UNION ALL "
                        "SELECT 'site ' || name || '=' || xmin::text FROM sites")) {
      // The split is at the first '=': "partner srv=812" gives the key "partner srv" and the
      // version "812". A host id or site name that itself held '=' would be cut short.
      const auto eq = line.find('=');
      out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
  }

  // The rows whose version differs between two readings.
  static std::set<std::string> Written(const std::map<std::string, std::string>& before,
                                       const std::map<std::string, std::string>& after) {
    std::set<std::string> out;
    // Walks the later reading only. A row that the earlier one lacks counts as written, as a newly
    // created site does, while a deleted row goes unnoticed.
    for (const auto& [name, version] : after) {
      auto it = before.find(name);
      if (it == before.end() || it->second != version) out.insert(name);
    }
    return out;
  }

  // Two sites, a server, a gateway and a client, imported twice so that the
  // sites are marked.
  void Seed() {
    Add(Row("srv", "Paris", "server"));
    Add(Row("gw", "Paris", "gwftp"));
    Add(Row("cli", "Lyon", "client"));
    // The first run creates the sites, the second finds and marks them. With one run only, the
    // next import would still write "site Paris" and "site Lyon", and the tests would count those
    // writes as their own.
    for (int run = 0; run < 2; ++run) {
      auto s = Import();
      PM_ASSERT_OK(s);
    }
  }
};

TEST_F(RerunTest, AnUnchangedInventoryWritesNoRow) {
  Add(Row("srv", "Paris", "server"));
  Add(Row("cli", "Lyon", "client"));
  PM_ASSERT_OK(Import());
  const auto first = Versions();
  // Two partners and the two sites they name.
  ASSERT_EQ(first.size(), 4u);

  // The second run marks the sites it finds; the partners are as built.
  sql_trace_->Take();
  auto s = Import();
  PM_ASSERT_OK(s);
  const auto second = Versions();
  EXPECT_EQ(Written(first, second), (std::set<std::string>{"site Lyon", "site Paris"}));

  // Empties the trace: the second run's updates of the sites would otherwise be found by the
  // search for writes below.
  sql_trace_->Take();
  s = Import();
  PM_ASSERT_OK(s);
  EXPECT_EQ(Written(second, Versions()), std::set<std::string>{});
  const std::string trace = sql_trace_->Take();
  // The search is case-sensitive, and the quote after "update " asks for a quoted table name right
  // behind the verb, so a column such as "updated" cannot match.
  for (const char* write : {"insert into", "update \"", "delete from"}) {
    EXPECT_EQ(trace.find(write), std::string::npos) << write << "\n" << trace;
  }
  // The stored partners are read once, not row by row.
  EXPECT_EQ(trace.find("WHERE hostid"), std::string::npos) << trace;
}

TEST_F(RerunTest, AChangeOfWhatTheImportOwnsWritesThatRowOnly) {
  const struct {
    const char* name;
    const char* sql;    // the change made before the rerun
    const char* check;  // counts 1 after the rerun
    // Names as Versions builds them. Moving cli to the new site Nice expects "partner cli" and
    // "site Nice"; an empty set means the import must leave the change alone.
    std::set<std::string> written;
    std::set<std::string> next_run = {};  // what the run after writes
  } cases[] = {
      {"an address in the inventory",
       "UPDATE ref_instances SET ip_address = 'moved.example.net' WHERE tiers_id = 'srv'",
       "SELECT count(*) FROM partners WHERE hostid = 'srv' AND ip = 'moved.example.net'",
       {"partner srv"}},
      {"a port in the inventory",
       "UPDATE ref_instances SET port_q37_rest = 9005 WHERE tiers_id = 'gw'",
       "SELECT count(*) FROM partners WHERE hostid = 'gw' AND port_q37_rest = 9005",
       {"partner gw"}},
      {"a gateway port in the inventory",
       "UPDATE ref_instances SET port_gwftp_passive_max = 9015 WHERE tiers_id = 'gw'",
       "SELECT count(*) FROM partners WHERE hostid = 'gw' AND port_gwftp_passive_max = 9015",
       {"partner gw"}},
      {"a kind in the inventory",
       "UPDATE ref_instances SET type = 'server' WHERE tiers_id = 'cli'",
       "SELECT count(*) FROM partners WHERE hostid = 'cli' AND is_server AND port_q37 = 7001",
       {"partner cli"}},
      {"a site in the inventory",
       "UPDATE ref_instances SET site_name = 'Lyon' WHERE tiers_id = 'srv'",
       "SELECT count(*) FROM partners p JOIN sites s ON s.id = p.site_id "
       "WHERE p.hostid = 'srv' AND s.name = 'Lyon'",
       {"partner srv"}},
      {"a new site in the inventory",
       "UPDATE ref_instances SET site_name = 'Nice' WHERE tiers_id = 'cli'",
       "SELECT count(*) FROM partners p JOIN sites s ON s.id = p.site_id "
       "WHERE p.hostid = 'cli' AND s.name = 'Nice' AND NOT s.autosync",
       {"partner cli", "site Nice"},
       {"site Nice"}},  // the created site is marked when a later run finds it
      {"an inventory data key",
       "UPDATE ref_instances SET env = 'test' WHERE tiers_id = 'cli'",
       "SELECT count(*) FROM partners WHERE hostid = 'cli' AND additional_data->>'env' = 'test'",
       {"partner cli"}},
      {"an owned data key changed by hand",
       "UPDATE partners SET additional_data = "
       "'{\"env\":\"prod\",\"appName\":\"renamed\",\"idApp\":\"id-cli\","
       "\"hostName\":\"host-cli\"}' WHERE hostid = 'cli'",
       "SELECT count(*) FROM partners WHERE hostid = 'cli' AND additional_data->>'appName' = "
       "'app-cli'",
       {"partner cli"}},
      {"an address changed by hand",
       "UPDATE partners SET ip = 'elsewhere' WHERE hostid = 'gw'",
       "SELECT count(*) FROM partners WHERE hostid = 'gw' AND ip = 'gw.example.net'",
       {"partner gw"}},
      {"a password changed by hand",
       "UPDATE partners SET password = '00' WHERE hostid = 'srv'",
       "SELECT count(*) FROM partners WHERE hostid = 'srv' AND password <> '00'",
       {"partner srv"}},
      {"the partner's mark cleared by hand",
       "UPDATE partners SET autosync = false WHERE hostid = 'srv'",
       "SELECT count(*) FROM partners WHERE hostid = 'srv' AND autosync",
       {"partner srv"}},
      {"the site's mark cleared by hand",
       "UPDATE sites SET autosync = false WHERE name = 'Lyon'",
       "SELECT count(*) FROM sites WHERE name = 'Lyon' AND autosync",
       {"site Lyon"}},
      {"what operators own",
       "UPDATE partners SET description = 'mine', is_external = true, "
       "additional_data = (additional_data::jsonb || '{\"owner\":\"ops\"}')::json WHERE hostid = "
       "'srv'",
       "SELECT count(*) FROM partners WHERE hostid = 'srv' AND description = 'mine' AND "
       "is_external",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Seed adds the same three inventory rows in each case, and the SQL of the case changes stored
    // rows, so the fixture is set up anew to keep one case out of the next.
    SetUp();
    Seed();
    Exec(c.sql);
    // Read after the case's own SQL, whose update also gives the row a new version and would
    // otherwise be counted as the import's write.
    const auto before = Versions();
    auto s = Import();
    PM_ASSERT_OK(s);
    const auto after = Versions();
    EXPECT_EQ(Written(before, after), c.written);
    // The set of written rows does not tell what was written, so the check looks at the stored
    // values as well.
    EXPECT_EQ(Count(c.check), 1) << c.check;
    // Written once: the next run finds nothing to change.
    PM_ASSERT_OK(Import());
    EXPECT_EQ(Written(after, Versions()), c.next_run);
  }
}

TEST_F(RerunTest, ANewPasswordSuffixRewritesEveryPassword) {
  // Seeding leaves the sites marked, so the expected set can name partners alone.
  Seed();
  const auto before = Versions();
  auto s = Import("_other");
  PM_ASSERT_OK(s);
  EXPECT_EQ(Written(before, Versions()),
            (std::set<std::string>{"partner cli", "partner gw", "partner srv"}));
  // Compares the decrypted text, which is the host id followed by the suffix: "srv_other" for srv.
  for (const auto& p : Partners()) EXPECT_EQ(Decrypt(p.Password), p.HostId + "_other");
}

TEST_F(RerunTest, AnInventoryListingAStoredHostIdTwiceWritesItAsTheLastRowSays) {
  Seed();
  // Lyon already exists through cli, and gw still uses Paris, so moving srv changes no site.
  Add(Row("srv", "Lyon", "client"));
  const auto before = Versions();
  auto s = Import();
  PM_ASSERT_OK(s);
  EXPECT_EQ(Written(before, Versions()), std::set<std::string>{"partner srv"});
  EXPECT_EQ(Count("SELECT count(*) FROM partners p JOIN sites s ON s.id = p.site_id "
                  "WHERE p.hostid = 'srv' AND s.name = 'Lyon' AND NOT p.is_server"),
            1);
}

}  // namespace
}  // namespace pm::synctest
