/*
 * Gives the sync tests a database shared by the suite and a clean state for each test. The suite
 * setup opens the database once and makes a scratch folder; the per-test setup then empties the
 * three tables, selects the key file and drops the trace so far. Tests add inventory rows, run an
 * import and read sites and partners back in a fixed order.
 */
#include "tests/sync/fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "model/des_key.h"
#include "model/tables.h"
#include "q37/cipher.h"
#include "tests/support/assert_ok.h"
#include "tests/support/temp_folder.h"

namespace pm::synctest {

std::string SyncDbTest::dir_;

model::Ref_instance Row(std::string tiers_id, std::string site, std::string kind) {
  model::Ref_instance r;
  r.AppName = "app-" + tiers_id;
  r.IdApp = "id-" + tiers_id;
  r.Env = "prod";
  r.TiersIdSsl = tiers_id + "-ssl";
  // Moved only after the texts above have been built from the parameter; the lines below must read
  // r.TiersId, since tiers_id no longer holds a reliable value.
  r.TiersId = std::move(tiers_id);
  r.HostName = "host-" + r.TiersId;
  r.IpAddress = r.TiersId + ".example.net";
  r.SiteName = std::move(site);
  r.Type = std::move(kind);
  r.PortQ37 = 7001;
  r.PortQ37Ssl = 7002;
  r.PortQ37Monitoring = 7003;
  r.PortQ37Admin = 7004;
  r.PortQ37Rest = 7005;
  r.PortGwftp = 7011;
  r.PortGwftpMonitoring = 7012;
  r.PortGwftpAdmin = 7013;
  r.PortGwftpPassiveMin = 7014;
  r.PortGwftpPassiveMax = 7015;
  return r;
}

void SyncDbTest::SetUpTestSuite() {
  // The open database is kept in static state, so a repeated call keeps it and its folder.
  if (map_) return;
  OpenSuite({.name = "sync",
             .register_tables = model::RegisterTables,
             .trace = true,
             .process_wide = false,
             .tables = {"sites", "partners", "ref_instances"}});
  static const testing::TempFolder folder("pm-sync");  // removed when the process ends
  dir_ = folder.path();
  ASSERT_NE(dir_, "");
}

void SyncDbTest::SetUp() {
  ASSERT_NE(map_, nullptr);
  // Partners go before sites because they hold site ids.
  for (const char* table : {"partners", "sites", "ref_instances"})
    Exec(std::string("DELETE FROM ") + table);
  model::SetDesKeyPath(key_file_);
  // Discards the statements traced up to here, the deletes included, so a test sees only its own.
  TakeTrace();
}

void SyncDbTest::Add(model::Ref_instance row) {
  auto s = map_->Insert(row);
  PM_ASSERT_OK(s);
}

std::vector<model::Partner> SyncDbTest::Partners() {
  std::vector<model::Partner> out;
  auto s = map_->Select(out, "SELECT * FROM partners ORDER BY hostid");
  PM_EXPECT_OK(s);
  return out;
}

std::vector<model::Site> SyncDbTest::Sites() {
  std::vector<model::Site> out;
  auto s = map_->Select(out, "SELECT * FROM sites ORDER BY id");
  PM_EXPECT_OK(s);
  return out;
}

std::string SyncDbTest::Decrypt(const std::string& cipher_text) {
  auto key = q37::NewDesKey(key_file_);
  PM_EXPECT_OK(key);
  return key.ok() ? key->Decrypt(cipher_text) : "";
}

}  // namespace pm::synctest
