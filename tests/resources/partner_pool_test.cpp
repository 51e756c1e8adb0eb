// The partner endpoints served in-process over a fresh database: the REST
// client of a partner whose address changes is dropped from the
// process-wide pool; rows other tools wrote with NULLs are read.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "handlers/partners.h"
#include "handlers/router.h"
#include "model/tables.h"
#include "q37/rest/pool.h"
#include "tests/support/assert_ok.h"
#include "tests/support/pg_suite.h"

namespace pm::handlers {
namespace {

class PartnerPoolTest : public testing::PgSuiteTest {
 protected:
  static void SetUpTestSuite() {
    OpenSuite({.name = "resources_pool", .register_tables = model::RegisterTables});
  }
};

TEST_F(PartnerPoolTest, AnUpdateDropsTheClientOfTheStoredAddress) {
  conf::GlobalConfig config;
  Env env;
  env.db = map_;
  env.config = &config;
  auto router = Router::Build(env, {{"PUT", "/api/partners/{id:[0-9]+}", {}, updatePartner}});
  PM_ASSERT_OK(router);

  struct Case {
    std::string stored_ip, pooled, new_ip;
  } cases[] = {
      {"10.1.1.1", "https://10.1.1.1:8088", "10.1.1.2"},
      {"fd00::1", "https://[fd00::1]:8088", "fd00::2"},
  };
  auto& pool = q37::rest::ClientPool();
  for (const auto& c : cases) {
    Exec("DELETE FROM partners");
    Exec(
        "INSERT INTO partners (id, type, is_client, is_server, description, hostid, hostidssl, ip, "
        "password, port_q37_rest) VALUES (7, 'q37', true, false, '', 'p1', 'p1s', '" +
        c.stored_ip + "', 'abcd', 8088)");
    pool.Clear();
    PM_ASSERT_OK(pool.Get(c.pooled)) << c.pooled;
    PM_ASSERT_OK(pool.Get("https://10.9.9.9:8088"));
    Request r;
    r.method = "PUT";
    r.target = r.path = "/api/partners/7";
    r.body =
        R"({"partner": {"type": "q37", "isClient": true, "hostid": "p1", "hostidssl": "p1s", "ip": ")" +
        c.new_ip + R"(", "portQ37Rest": 8088}})";
    Response out = (*router)->Serve(r);
    out.Finish();
    EXPECT_EQ(out.status, 204) << out.body;
    // Only the other server's client is left.
    EXPECT_EQ(pool.Size(), 1U) << c.stored_ip;
  }
  pool.Clear();
}

// Rows written by hand or by older versions may leave the nullable text
// columns NULL: the list and the record read them as empty texts.
TEST_F(PartnerPoolTest, NullTextColumnsReadAsEmpty) {
  conf::GlobalConfig config;
  Env env;
  env.db = map_;
  env.config = &config;
  auto router = Router::Build(env, {{"GET", "/api/partners", {}, partnerList},
                                    {"GET", "/api/partners/{id:[0-9]+}", {}, partnerInfo}});
  PM_ASSERT_OK(router);
  Exec("DELETE FROM partners");
  Exec(
      "INSERT INTO partners (id, type, is_client, is_server, hostid) VALUES (8, 'q37', true, "
      "false, 'n1')");
  for (const char* path : {"/api/partners", "/api/partners/8"}) {
    Request r;
    r.method = "GET";
    r.target = r.path = path;
    Response out = (*router)->Serve(r);
    out.Finish();
    ASSERT_EQ(out.status, 200) << path << ": " << out.body;
    const auto answer = nlohmann::json::parse(out.body);
    const auto& p = answer.contains("partners") ? answer["partners"][0] : answer["partner"];
    EXPECT_EQ(p["hostid"], "n1") << path;
    EXPECT_EQ(p["description"], "") << path;
    EXPECT_EQ(p["ip"], "") << path;
    EXPECT_EQ(p["password"], "") << path;
  }
}

}  // namespace
}  // namespace pm::handlers
