// The rule generation tests' database and builders, with the flow tables
// emptied too, and a small network that every flow test shares.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model/flow.h"
#include "model/validation.h"
#include "tests/support/rules_db.h"

namespace pm::flowstest {

using Messages = model::ValidationErrors::Map;

// The ValidationErrors of a refused write or validation; any other failure
// shows as the key "error" holding its text.
Messages Refusal(const utils::Status& s);
Messages Refusal(const utils::Result<model::ValidationErrors>& r);

class FlowsDbTest : public testing::RulesDbTest {
 protected:
  // Also empties flows, flow_dest and flow_params; seeds the templates
  // "default" (1) and "déploiement_config" (2).
  void SetUp() override;

 public:
  // Site 1 routes everything through its server 2 (gateway and client
  // relay); site 2 is not linked to it.
  //   1 client            2 server (gateway)   3, 4, 5 servers
  //   6 FTP gateway       7 FTP client (6)     8 FTP server (6)
  //   9 server of site 2, reachable from nowhere
  //   10 server, 11 FTP server (6), 12 FTP client (6), 13 FTP gateway:
  //      without address
  //   14 FTP server (6)
  static void AddNetwork();

  // A flow on the default template.
  static model::Flow MakeFlow(std::string name, bool active, std::int64_t origin,
                              std::vector<std::int64_t> destinations);
  // Stores a valid flow through the model and commits.
  model::Flow AddFlow(std::string name, bool active, std::int64_t origin,
                      std::vector<std::int64_t> destinations);

  // The partner ids of a flow's rows of flow_dest, ascending.
  std::vector<std::int64_t> StoredDestinations(std::int64_t flow_id);
};

}  // namespace pm::flowstest
