// The flow screen's list (GET /api/flows): the flows of the page with their
// destinations, read for the whole page at once.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "handlers/flows.h"
#include "tests/flows/fixture.h"
#include "tests/support/assert_ok.h"

namespace pm::flowstest {
namespace {

using Ids = std::vector<std::int64_t>;

class FlowListTest : public FlowsDbTest {
 protected:
  void SetUp() override {
    FlowsDbTest::SetUp();
    AddNetwork();
    // Flow i (1..40) from partner 1 + i % 5 to the i % 4 partners after
    // it, each row stored in ascending order: flows 4, 8, ... have none.
    Exec(
        "INSERT INTO flows (id, active, name, origin_id, description, template) "
        "SELECT i, false, 'flow' || i, 1 + i % 5, '', 1 FROM generate_series(1, 40) i");
    Exec(
        "INSERT INTO flow_dest (flow_id, partner_id) SELECT i, 1 + i % 5 + d "
        "FROM generate_series(1, 40) i, generate_series(1, 3) d WHERE d <= i % 4 ORDER BY i, d");
    TakeTrace();
  }

  static Ids DestinationsOf(std::int64_t id) {
    Ids d;
    for (std::int64_t k = 1; k <= id % 4; ++k) d.push_back(1 + id % 5 + k);
    return d;
  }

  // The answer to the query string, as JSON.
  nlohmann::json List(const std::string& query) {
    handlers::Request request;
    request.method = "GET";
    request.path = "/api/flows";
    request.raw_query = query;
    conf::GlobalConfig config;
    handlers::Env env;
    env.db = map_;
    env.config = &config;
    handlers::Context c(request, env, {});
    // The request's transaction, as the request road opens it.
    auto tx = map_->Begin();
    PM_EXPECT_OK(tx);
    if (!tx.ok()) return {};
    c.tx.Reset(std::move(*tx));
    handlers::Result r = handlers::flowList(c);
    PM_EXPECT_OK(c.tx.Commit());
    EXPECT_EQ(r.Status, 0);
    const auto* json = std::get_if<handlers::Json>(&r.Data);
    if (json == nullptr) {
      ADD_FAILURE() << "no JSON answer";
      return {};
    }
    return nlohmann::json(*json);
  }
};

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(FlowListTest, ReadsTheDestinationsOfThePageInOneStatement) {
  const struct {
    std::string query;
    std::int64_t first, last;  // the flow ids answered, in id order
    std::size_t destination_reads;
  } cases[] = {
      {"", 1, 40, 1},
      {"limit=15&offset=30&sort_by=id&order=asc", 31, 40, 1},
      {"limit=3&sort_by=id&order=desc", 40, 38, 1},
      {"name=none", 0, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const nlohmann::json answer = List(c.query);
    const std::string trace = TakeTrace();
    EXPECT_EQ(Occurrences(trace, "flow_dest"), c.destination_reads) << trace;
    EXPECT_EQ(Occurrences(trace, "FROM flow_dest WHERE flow_id = ANY($1::bigint[])"),
              c.destination_reads)
        << trace;
    const int step = c.first <= c.last ? 1 : -1;
    std::vector<std::int64_t> expected_ids;
    for (std::int64_t id = c.first; c.first > 0 && id != c.last + step; id += step) {
      expected_ids.push_back(id);
    }
    ASSERT_EQ(answer["flows"].size(), expected_ids.size()) << answer.dump();
    for (std::size_t i = 0; i < expected_ids.size(); ++i) {
      const nlohmann::json& flow = answer["flows"][i];
      EXPECT_EQ(flow["id"], expected_ids[i]);
      EXPECT_EQ(flow["destinations"].get<Ids>(), DestinationsOf(expected_ids[i])) << flow.dump();
    }
  }
}

TEST_F(FlowListTest, AnswersAsEveryFlowReadOnItsOwn) {
  // A second list read of the same flows gives what reading each one alone
  // gives, the partners they name included once each.
  const nlohmann::json answer = List("");
  std::map<std::int64_t, int> partners;
  for (const auto& p : answer["partners"]) ++partners[p["id"].get<std::int64_t>()];
  for (const auto& flow : answer["flows"]) {
    model::Flow alone;
    PM_ASSERT_OK(map_->Get(alone, flow["id"].get<std::int64_t>()));
    EXPECT_EQ(flow["destinations"].get<Ids>(), alone.Destinations) << flow.dump();
    for (std::int64_t d : alone.Destinations) EXPECT_EQ(partners[d], 1) << d;
    EXPECT_EQ(partners[alone.OriginId], 1) << alone.OriginId;
  }
}

}  // namespace
}  // namespace pm::flowstest
