#include "tests/network/fixture.h"

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>

#include "db/database.h"
#include "model/partner.h"
#include "model/tables.h"
#include "tests/support/pg.h"

namespace pm::networktest {

db::TableMap* NetworkDbTest::map_ = nullptr;
std::string NetworkDbTest::key_file_;

namespace {

std::string Opt(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "null"; }

void Exec(db::Executor& ex, const std::string& sql) {
  auto r = ex.Exec(sql);
  ASSERT_TRUE(r.ok()) << sql << ": " << r.error().message();
}

}  // namespace

void NetworkDbTest::SetUpTestSuite() {
  if (map_) return;  // one database for every suite of the process
  auto params = testing::FreshDatabase("network");
  ASSERT_TRUE(params.ok()) << params.error().message();
  auto map = db::InitDb({"postgres", *params, false}, model::RegisterTables);
  ASSERT_TRUE(map.ok()) << map.error().message();
  map_ = *map;
  for (const auto& [name, stmt] : map_->CreateStatements()) Exec(*map_, stmt);

  const char* tmp = std::getenv("PM_TEST_TMPDIR");
  key_file_ = fmt::format("{}/network-des-{}.key", tmp ? tmp : "/tmp", ::getpid());
  std::ofstream(key_file_, std::ios::binary) << "k3y-8byt";
}

void NetworkDbTest::SetUp() {
  ASSERT_NE(map_, nullptr);
  Exec(*map_, "truncate sites, partners, routes restart identity");
  model::SetDesKeyPath(key_file_);
}

std::unique_ptr<db::Transaction> NetworkDbTest::Begin() {
  auto tx = map_->Begin();
  EXPECT_TRUE(tx.ok()) << tx.error().message();
  return tx.ok() ? std::move(*tx) : nullptr;
}

std::int64_t NetworkDbTest::Count(const std::string& sql) {
  std::int64_t n = -1;
  auto s = map_->SelectOne(n, sql);
  EXPECT_TRUE(s.ok()) << sql << ": " << s.error().message();
  return n;
}

std::string NetworkDbTest::Text(const std::string& sql) {
  std::string t;
  auto s = map_->SelectOne(t, sql);
  EXPECT_TRUE(s.ok()) << sql << ": " << s.error().message();
  return t;
}

void NetworkDbTest::AddSite(db::Executor& ex, const SiteRow& row) {
  Exec(ex, fmt::format("insert into sites (id, name, int_ptp, int_gateway, ext_ptp, ext_gateway, "
                      "cc_relay, has_http_proxy, http_proxy, autosync) "
                      "values ({}, 'site{}', {}, {}, {}, {}, {}, false, '', false)",
                      row.id, row.id, row.int_ptp, Opt(row.int_gateway), row.ext_ptp,
                      Opt(row.ext_gateway), Opt(row.cc_relay)));
}

void NetworkDbTest::AddPartner(db::Executor& ex, std::int64_t id, std::optional<std::int64_t> site,
                               Kind kind, std::optional<std::int64_t> gateway) {
  const char* type = "q37";
  bool client = false, server = false;
  switch (kind) {
    case Kind::kClient: client = true; break;
    case Kind::kServer: server = true; break;
    case Kind::kClientServer: client = server = true; break;
    case Kind::kGwftp: type = "gwftp"; break;
    case Kind::kFtp: type = "ftp"; break;
    case Kind::kGwsftp: type = "gwsftp"; break;
    case Kind::kSftp: type = "sftp"; break;
  }
  const bool ftp = kind == Kind::kFtp;
  Exec(ex, fmt::format("insert into partners (id, site_id, type, is_client, is_server, hostid, "
                      "hostidssl, ip, gwftp, sftp_gateway) "
                      "values ({}, {}, '{}', {}, {}, 'p{}', 's{}', 'h{}', {}, {})",
                      id, Opt(site), type, client, server, id, id, id,
                      ftp ? Opt(gateway) : "null", ftp ? "null" : Opt(gateway)));
}

void NetworkDbTest::AddRoute(db::Executor& ex, std::int64_t site1, std::int64_t site2,
                             int connection) {
  Exec(ex, fmt::format("insert into routes (site1, site2, connection) values ({}, {}, {})", site1,
                      site2, connection));
}

}  // namespace pm::networktest
