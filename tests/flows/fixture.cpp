/*
 * Prepares the database of the flow tests and turns refused writes into maps a test can compare.
 * SetUp empties the flow tables and seeds the templates; AddNetwork then adds the sites and
 * partners that flows name by id. AddFlow builds on MakeFlow and commits, so that later reads
 * through map_ see the stored flow.
 */
#include "tests/flows/fixture.h"

#include <utility>

#include "tests/support/assert_ok.h"

namespace pm::flowstest {

Messages Refusal(const utils::Status& s) {
  if (s.ok()) return {};
  // As gives null when the error is of another kind; its text then goes under "error".
  const auto* v = s.error().As<model::ValidationErrors>();
  return v ? v->messages() : Messages{{"error", {s.error().message()}}};
}

// A result that is ok only means that validation ran; its messages may still hold refusals.
Messages Refusal(const utils::Result<model::ValidationErrors>& r) {
  if (!r.ok()) return {{"error", {r.error().message()}}};
  return r->messages();
}

void FlowsDbTest::SetUp() {
  RulesDbTest::SetUp();
  // Restarting the identities makes the first flow of each test id 1, which tests write into their
  // SQL.
  auto r = map_->Exec("truncate flows, flow_dest, flow_params restart identity");
  PM_ASSERT_OK(r);
  AddSeedTemplates();
}

void FlowsDbTest::AddNetwork() {
  AddSite({.id = 1,
           .int_ptp = false,
           .int_gateway = 2,
           .ext_ptp = false,
           .ext_gateway = 2,
           .cc_relay = 2});
  AddSite({.id = 2});
  AddPartner(1, 1, Kind::kClient);
  for (std::int64_t id : {2, 3, 4, 5}) AddPartner(id, 1, Kind::kServer);
  AddPartner(6, 1, Kind::kGwftp);
  AddPartner(7, 1, Kind::kFtpClient, 6);
  AddPartner(8, 1, Kind::kFtpServer, 6);
  AddPartner(9, 2, Kind::kServer);
  AddPartner(10, 1, Kind::kServer);
  AddPartner(11, 1, Kind::kFtpServer, 6);
  AddPartner(12, 1, Kind::kFtpClient, 6);
  AddPartner(13, 1, Kind::kGwftp);
  AddPartner(14, 1, Kind::kFtpServer, 6);
  // Partner validation wants an address; these come from elsewhere.
  auto r = map_->Exec("UPDATE partners SET ip = '' WHERE id IN (10, 11, 12, 13)");
  PM_ASSERT_OK(r);
}

model::Flow FlowsDbTest::MakeFlow(std::string name, bool active, std::int64_t origin,
                                  std::vector<std::int64_t> destinations) {
  model::Flow f;
  f.Name = std::move(name);
  f.Active = active;
  f.OriginId = origin;
  f.Destinations = std::move(destinations);
  f.Template = 1;
  return f;
}

model::Flow FlowsDbTest::AddFlow(std::string name, bool active, std::int64_t origin,
                                 std::vector<std::int64_t> destinations) {
  model::Flow f = MakeFlow(std::move(name), active, origin, std::move(destinations));
  auto tx = Begin();
  if (!tx) return f;
  auto s = tx->Insert(f);
  PM_EXPECT_OK(s) << f.Name;
  // A refused insert fails the test and is not committed; the flow is returned either way.
  if (s.ok()) {
    PM_EXPECT_OK(tx->Commit());
  }
  return f;
}

std::vector<std::int64_t> FlowsDbTest::StoredDestinations(std::int64_t flow_id) {
  std::vector<std::int64_t> ids;
  // Sorted, so that comparisons do not depend on the order of storage.
  auto s = map_->Select(
      ids, "SELECT partner_id FROM flow_dest WHERE flow_id=$1 ORDER BY partner_id", flow_id);
  PM_EXPECT_OK(s);
  return ids;
}

}  // namespace pm::flowstest
