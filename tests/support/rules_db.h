// One test database for the template, rule generation and flow tests,
// opened as the process-wide table map with the SQL trace captured, and
// builders of small networks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/table_map.h"
#include "model/partner.h"
#include "model/rule_generation.h"
#include "tests/support/network.h"
#include "tests/support/partners.h"
#include "tests/support/pg_suite.h"

namespace pm::testing {

class RulesDbTest : public PgSuiteTest {
 public:
  using Kind = PartnerKind;

 protected:
  static void SetUpTestSuite();
  // Empties the tables and the SQL trace, and points the model at the key
  // file.
  void SetUp() override;

 public:
  // Sites and routes are written with plain SQL, with the ids given.
  static void AddSite(const SiteRow& row) { testing::AddSite(*map_, row); }
  static void AddRoute(std::int64_t site1, std::int64_t site2, int connection) {
    testing::AddRoute(*map_, site1, site2, connection);
  }
  // Stores ValidPartner(id, site, kind, gateway) through the model
  // (secrets sealed) and checks the id it got.
  static void AddPartner(model::Partner p);
  static void AddPartner(std::int64_t id, std::optional<std::int64_t> site, Kind kind,
                         std::optional<std::int64_t> gateway = std::nullopt);
  // The two seeded templates, stored through the model: "default" gets the
  // id 1, "déploiement_config" the id 2.
  static void AddSeedTemplates();

  // What a flow save does: the graph and the routes from `origin` to each
  // destination as the flow's validation finds them, then the generation,
  // committed when it succeeds and rolled back otherwise.
  utils::Status Generate(std::int64_t flow_id, const std::string& name, std::int64_t template_id,
                         std::int64_t origin, const std::vector<std::int64_t>& destinations,
                         const db::Json& params = {});

  // "name | flow | origin -> destination | order | mode", in id order.
  std::vector<std::string> RuleRows();
  // "rule name#rule order | side | phase | order | type | path | delay", in id order.
  std::vector<std::string> TaskRows();
};

}  // namespace pm::testing
