#include "tests/network/fixture.h"

#include <fmt/format.h>

#include "model/partner.h"
#include "model/tables.h"
#include "tests/support/assert_ok.h"

namespace pm::networktest {

using testing::MustExec;
using testing::SqlOrNull;

void NetworkDbTest::SetUpTestSuite() {
  OpenSuite({.name = "network", .register_tables = model::RegisterTables});
}

void NetworkDbTest::SetUp() {
  ASSERT_NE(map_, nullptr);
  Truncate({"sites", "partners", "routes"});
  model::SetDesKeyPath(key_file_);
}

std::string NetworkDbTest::Text(const std::string& sql) {
  std::string t;
  auto s = map_->SelectOne(t, sql);
  PM_EXPECT_OK(s) << sql;
  return t;
}

void NetworkDbTest::AddPartner(db::Executor& ex, std::int64_t id, std::optional<std::int64_t> site,
                               Kind kind, std::optional<std::int64_t> gateway) {
  const char* type = "q37";
  bool client = false, server = false;
  switch (kind) {
    case Kind::kClient:
      client = true;
      break;
    case Kind::kServer:
      server = true;
      break;
    case Kind::kClientServer:
      client = server = true;
      break;
    case Kind::kGwftp:
      type = "gwftp";
      break;
    case Kind::kFtp:
      type = "ftp";
      break;
    case Kind::kGwsftp:
      type = "gwsftp";
      break;
    case Kind::kSftp:
      type = "sftp";
      break;
  }
  const bool ftp = kind == Kind::kFtp;
  MustExec(ex, fmt::format("insert into partners (id, site_id, type, is_client, is_server, hostid, "
                           "hostidssl, ip, gwftp, sftp_gateway) "
                           "values ({}, {}, '{}', {}, {}, 'p{}', 's{}', 'h{}', {}, {})",
                           id, SqlOrNull(site), type, client, server, id, id, id,
                           ftp ? SqlOrNull(gateway) : "null", ftp ? "null" : SqlOrNull(gateway)));
}

}  // namespace pm::networktest
