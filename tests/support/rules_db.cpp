/*
 * Prepares the rules database for each test, fills it and reads the generated rules back as text.
 * A test adds sites, partners, routes and templates, calls Generate, then compares RuleRows and
 * TaskRows. Ids are given by the database, so the helpers check that each one matches the number
 * the test will use.
 */
#include "tests/support/rules_db.h"

#include <fmt/format.h>

#include <utility>

#include "model/des_key.h"
#include "model/network.h"
#include "model/seed_templates.h"
#include "model/tables.h"
#include "model/template.h"
#include "tests/support/assert_ok.h"

namespace pm::testing {

void RulesDbTest::SetUpTestSuite() {
  OpenSuite({.name = "rules", .register_tables = model::RegisterTables, .trace = true});
}

void RulesDbTest::SetUp() {
  ASSERT_NE(map_, nullptr);
  // Restarting the sequences makes ids begin at 1 again, which AddPartner and AddSeedTemplates
  // count on.
  Truncate({"sites", "partners", "routes", "templates", "template_rules", "template_tasks", "rules",
            "tasks"});
  model::SetDesKeyPath(key_file_);
  // Drops the trace of the clean-up, so a test sees its own statements only.
  TakeTrace();
}

void RulesDbTest::AddPartner(model::Partner p) {
  // The number in the host id, "7" for "p7", is the id the insert must yield. Partners therefore
  // go in as 1, 2, 3 without gaps.
  const std::string want = p.HostId.substr(1);
  PM_ASSERT_OK(map_->Insert(p)) << p.HostId;
  ASSERT_EQ(std::to_string(p.Id), want) << "partners must be added in id order";
}

void RulesDbTest::AddPartner(std::int64_t id, std::optional<std::int64_t> site, Kind kind,
                             std::optional<std::int64_t> gateway) {
  AddPartner(ValidPartner(id, site, kind, gateway));
}

void RulesDbTest::AddSeedTemplates() {
  for (model::Template tpl : model::SeedTemplates()) {
    const std::int64_t want = tpl.Id;
    // Cleared so that the insert assigns the id, which must then equal the seed's own. The loop
    // works on a copy for this reason.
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
  // All routes are found before anything is written, so a destination out of reach fails without a
  // single insert.
  for (std::int64_t d : destinations) {
    auto route = graph.Routes(origin, d);
    if (route.empty()) return utils::Error(fmt::format("no route from {} to {}", origin, d));
    routes.push_back(std::move(route));
  }
  // Holds pointers to `params` and `graph`, which must live until InsertRules returns.
  const model::FlowRulesInput flow{flow_id, name, template_id, &params, routes, &graph};
  PM_TRY(model::InsertRules(flow, *tx));
  return tx->Commit();
}

std::vector<std::string> RulesDbTest::RuleRows() {
  // concat_ws leaves out null columns with their separator, so a row with a null has fewer parts.
  return Texts(
      "SELECT concat_ws(' | ', name, flow_id, origin_id || ' -> ' || destination_id, \"order\", "
      "mode) "
      "FROM rules ORDER BY id");
}

std::vector<std::string> RulesDbTest::TaskRows() {
  // Each task begins with its rule's name and order, as "F#3"; a rule without tasks gives no row.
  return Texts(
      "SELECT concat_ws(' | ', r.name || '#' || r.\"order\", t.\"where\", t.\"when\", t.\"order\", "
      "t.type, "
      "t.path, t.delay) FROM tasks t JOIN rules r ON r.id = t.rule_id ORDER BY t.id");
}

}  // namespace pm::testing
