/*
 * Opens one PostgreSQL database for the whole process and builds small partner networks in it, so
 * that generated rules can be compared as plain text rows. Suite set-up creates the schema, the
 * SQL trace and the key file once; test set-up then empties the tables and restarts their ids,
 * which the id checks on partners and templates depend on. Generation runs in one transaction:
 * graph, one route per destination, rule insertion, commit. The row readers then show what was
 * committed, in id order.
 */
#include "tests/rules/fixture.h"

#include <fmt/format.h>

#include <utility>

#include "db/database.h"
#include "model/des_key.h"
#include "model/network.h"
#include "model/seed_templates.h"
#include "model/tables.h"
#include "model/template.h"
#include "tests/support/assert_ok.h"
#include "tests/support/pg.h"

namespace pm::rulestest {

// Null doubles as the mark that no suite has opened the database yet.
db::TableMap* RulesDbTest::map_ = nullptr;
std::string RulesDbTest::key_file_;
std::shared_ptr<testing::BufferSink> RulesDbTest::sql_trace_;

void RulesDbTest::SetUpTestSuite() {
  if (map_) return;  // one database for every suite of the process
  auto params = testing::FreshDatabase("rules");
  PM_ASSERT_OK(params);
  auto map = db::InitDb({"postgres", *params, true}, model::RegisterTables);
  PM_ASSERT_OK(map);
  // Assigned only once InitDb has succeeded; SetUp fails on a null map instead of dereferencing
  // it.
  map_ = *map;
  sql_trace_ = testing::CaptureLogger("database");
  for (const auto& [name, stmt] : map_->CreateStatements()) testing::MustExec(*map_, stmt);
  key_file_ = testing::WriteDesKeyFile("rules");
}

void RulesDbTest::SetUp() {
  ASSERT_NE(map_, nullptr);
  // Restarting the identities matters as much as emptying the tables: the first partner of each
  // test must get id 1 again.
  testing::MustExec(
      *map_,
      "truncate sites, partners, routes, templates, template_rules, template_tasks, rules, tasks "
      "restart identity");
  model::SetDesKeyPath(key_file_);
  // Taken last, so that whatever the truncate logged is dropped too.
  sql_trace_->Take();
}

model::Partner RulesDbTest::MakePartner(std::int64_t id, std::optional<std::int64_t> site,
                                        Kind kind, std::optional<std::int64_t> gateway) {
  using model::PartnerType;
  model::Partner p;
  if (site) p.SiteId = *site;
  p.HostId = fmt::format("p{}", id);
  p.HostIdSsl = fmt::format("s{}", id);
  p.Ip = fmt::format("10.0.0.{}", id);
  p.Password = "00";
  p.PortQ37 = 6666;
  p.PortQ37Ssl = 6667;
  p.PortQ37Monitoring = 6668;
  p.PortQ37Admin = 6669;
  p.PortQ37Rest = 8088;
  auto ftp_client = [&] {
    p.FtpClientUsername = db::NullString(fmt::format("user{}", id));
    p.FtpClientPassword = db::NullString("clientpw");
  };
  auto ftp_server = [&] {
    p.FtpServerPort = db::NullInt64(21);
    p.FtpServerUsername = db::NullString("ftpuser");
    p.FtpServerPassword = db::NullString("ftppw");
    p.FtpServerDirectory = db::NullString("/in");
    p.FtpServerSecure = model::FtpSecure::kExplicit;
  };
  switch (kind) {
    case Kind::kClient:
      p.Type = PartnerType::kQ37;
      p.IsClient = true;
      break;
    case Kind::kServer:
      p.Type = PartnerType::kQ37;
      p.IsServer = true;
      break;
    case Kind::kGwftp:
      p.Type = PartnerType::kGwftp;
      p.PortGwftp = 2121;
      p.PortGwftpMonitoring = 2122;
      p.PortGwftpAdmin = 2123;
      p.PortGwftpPassiveMin = 30000;
      p.PortGwftpPassiveMax = 30010;
      break;
    case Kind::kFtpClient:
    case Kind::kFtpServer:
    case Kind::kFtpClientServer:
      p.Type = PartnerType::kFtp;
      // Each flag excludes the opposite kind, so kFtpClientServer passes both tests and gets both
      // sets of credentials.
      p.IsClient = kind != Kind::kFtpServer;
      p.IsServer = kind != Kind::kFtpClient;
      if (p.IsClient) ftp_client();
      if (p.IsServer) ftp_server();
      if (gateway) p.Gwftp = *gateway;
      break;
    case Kind::kGwsftp:
      p.Type = PartnerType::kGwsftp;
      p.GwsftpPort = 2222;
      break;
    case Kind::kSftpServer:
      p.Type = PartnerType::kSftp;
      p.IsServer = true;
      p.SftpUsername = db::NullString("sftpuser");
      p.SftpPassword = db::NullString("sftppw");
      p.SftpAuthent = model::AuthentMode::kPassword;
      p.SftpServerPort = 22;
      if (gateway) p.SftpGateway = *gateway;
      break;
  }
  return p;
}

void RulesDbTest::AddPartner(model::Partner p) {
  // The expected id is read back from the host id, "p4" giving "4", so that partner has to be the
  // fourth one inserted since the tables were emptied.
  const std::string want = p.HostId.substr(1);
  auto s = map_->Insert(p);
  PM_ASSERT_OK(s) << p.HostId;
  ASSERT_EQ(std::to_string(p.Id), want) << "partners must be added in id order";
}

void RulesDbTest::AddPartner(std::int64_t id, std::optional<std::int64_t> site, Kind kind,
                             std::optional<std::int64_t> gateway) {
  AddPartner(MakePartner(id, site, kind, gateway));
}

void RulesDbTest::AddSeedTemplates() {
  // Copied by value because the id is cleared before the insert and the assigned one is compared
  // with the seed's own.
  for (model::Template tpl : model::SeedTemplates()) {
    const std::int64_t want = tpl.Id;
    tpl.Id = 0;
    auto s = map_->Insert(tpl);
    PM_ASSERT_OK(s) << tpl.Name;
    ASSERT_EQ(tpl.Id, want);
  }
}

utils::Status RulesDbTest::Generate(std::int64_t flow_id, const std::string& name,
                                    std::int64_t template_id, std::int64_t origin,
                                    const std::vector<std::int64_t>& destinations,
                                    const db::Json& params) {
  auto tx = Begin();
  if (!tx) return utils::Error("no transaction");
  PM_TRY_ASSIGN(utils::Graph graph, model::BuildGraph(*tx));
  std::vector<std::vector<std::int64_t>> routes;
  for (std::int64_t d : destinations) {
    auto route = graph.Routes(origin, d);
    // Stops at the first unreachable destination, before any rule is inserted.
    if (route.empty()) return utils::Error(fmt::format("no route from {} to {}", origin, d));
    routes.push_back(std::move(route));
  }
  // The input points at `params` and `graph`, so both must outlive InsertRules.
  const model::FlowRulesInput flow{flow_id, name, template_id, &params, routes, &graph};
  PM_TRY(model::InsertRules(flow, *tx));
  return tx->Commit();
}

std::vector<std::string> RulesDbTest::RuleRows() {
  // concat_ws skips NULL arguments, so a NULL column makes the row shorter, while an empty text
  // still shows between its bars.
  return Texts(
      "SELECT concat_ws(' | ', name, flow_id, origin_id || ' -> ' || destination_id, \"order\", "
      "mode) "
      "FROM rules ORDER BY id");
}

std::vector<std::string> RulesDbTest::TaskRows() {
  return Texts(
      "SELECT concat_ws(' | ', r.name || '#' || r.\"order\", t.\"where\", t.\"when\", t.\"order\", "
      "t.type, "
      "t.path, t.delay) FROM tasks t JOIN rules r ON r.id = t.rule_id ORDER BY t.id");
}

}  // namespace pm::rulestest
