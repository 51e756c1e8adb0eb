// Generates the rules of 1,000 flows of 3 hops each with the seeded
// "default" template over a network of 1,000 partners: 100 sites of 10
// partners, each site reached through its gateway, the gateways linked in
// a ring. Each flow goes from a Q37 client through its site's gateway and
// the next site's gateway to a server there.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "db/database.h"
#include "model/des_key.h"
#include "model/network.h"
#include "model/rule_generation.h"
#include "model/seed_templates.h"
#include "model/tables.h"
#include "tests/support/pg.h"

namespace {

using namespace pm;

constexpr int kSites = 100;
constexpr int kFlows = 1000;

// Per site s, partner ids 10 * s + k: k = 0 the gateway (a Q37 server),
// 1 to 4 Q37 clients, 5 to 9 Q37 servers.
const char* const kSetup[] = {
    "insert into sites (id, name, description, int_ptp, int_gateway, ext_ptp, ext_gateway, "
    "has_http_proxy, http_proxy, autosync) select s, 'site' || s, null, false, 10 * s, false, 10 * "
    "s, "
    "false, '', false from generate_series(1, 100) s",
    "insert into partners (id, site_id, type, is_client, is_server, description, hostid, "
    "hostidssl, ip, "
    "password) select 10 * s + k, s, 'q37', k between 1 and 4, k = 0 or k > 4, '', 'p' || (10 * s "
    "+ k), "
    "'s' || (10 * s + k), '10.0.' || s || '.' || k, '00' "
    "from generate_series(1, 100) s, generate_series(0, 9) k order by s, k",
    "insert into routes (site1, site2, connection) select s, s % 100 + 1, 0 from "
    "generate_series(1, 100) s",
};

struct Fixture {
  db::TableMap* map = nullptr;
  utils::Graph graph;
  std::vector<std::vector<std::vector<std::int64_t>>> routes;  // per flow, one route
};

Fixture& Setup() {
  static Fixture f = [] {
    auto fail = [](const std::string& what) {
      std::cerr << what << "\n";
      std::exit(1);
    };
    Fixture f;
    auto params = testing::FreshDatabase("rules_bench");
    if (!params.ok()) fail(params.error().message());
    auto m = db::InitDb({"postgres", *params, false}, model::RegisterTables);
    if (!m.ok()) fail(m.error().message());
    f.map = *m;
    for (const auto& [name, stmt] : f.map->CreateStatements()) {
      if (auto r = f.map->Exec(stmt); !r.ok()) fail(r.error().message());
    }
    for (const char* sql : kSetup) {
      if (auto r = f.map->Exec(sql); !r.ok()) fail(std::string(sql) + ": " + r.error().message());
    }
    model::SetDesKeyPath(testing::WriteDesKeyFile("rules-bench"));
    for (model::Template tpl : model::SeedTemplates()) {
      tpl.Id = 0;
      if (auto s = f.map->Insert(tpl); !s.ok()) fail(s.error().message());
    }
    auto g = model::BuildGraph(*f.map);
    if (!g.ok()) fail(g.error().message());
    f.graph = std::move(*g);
    for (int k = 0; k < kFlows; ++k) {
      const int site = k % kSites + 1;
      const std::int64_t origin = 10 * site + 1 + (k / kSites) % 4;
      const std::int64_t destination = 10 * (site % kSites + 1) + 5 + (k / kSites) % 5;
      auto route = f.graph.Routes(origin, destination);
      if (route.size() != 4) fail(fmt::format("flow {}: {} hops", k, route.size() - 1));
      f.routes.push_back({std::move(route)});
    }
    return f;
  }();
  return f;
}

model::FlowRulesInput Flow(Fixture& f, int k, const std::string& name) {
  static const db::Json kParams;
  return {k + 1, name, 1, &kParams, f.routes[static_cast<std::size_t>(k)], &f.graph};
}

// What the flows' saves do: generate and store, one transaction for all the
// flows, rolled back so each iteration starts from empty tables.
void BM_InsertRules(benchmark::State& state) {
  Fixture& f = Setup();
  std::int64_t rules = 0;
  for (auto _ : state) {
    auto tx = f.map->Begin();
    if (!tx.ok()) {
      state.SkipWithError(tx.error().message().c_str());
      return;
    }
    for (int k = 0; k < kFlows; ++k) {
      const std::string name = fmt::format("F{}", k);
      if (auto s = model::InsertRules(Flow(f, k, name), **tx); !s.ok()) {
        state.SkipWithError(s.error().message().c_str());
        return;
      }
    }
    std::int64_t n = 0;
    (void)(*tx)->SelectOne(n, "SELECT count(*) FROM rules");
    rules += n;
    (void)(*tx)->Rollback();
  }
  state.counters["rules"] =
      benchmark::Counter(static_cast<double>(rules), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InsertRules)->Unit(benchmark::kMillisecond)->UseRealTime();

// The generation alone: the template and partner reads and the template's
// evaluation, without storing.
void BM_MakeRules(benchmark::State& state) {
  Fixture& f = Setup();
  std::int64_t rules = 0;
  for (auto _ : state) {
    for (int k = 0; k < kFlows; ++k) {
      const std::string name = fmt::format("F{}", k);
      auto made = model::MakeRules(Flow(f, k, name), *f.map);
      if (!made.ok()) {
        state.SkipWithError(made.error().message().c_str());
        return;
      }
      rules += static_cast<std::int64_t>(made->size());
    }
  }
  state.counters["rules"] =
      benchmark::Counter(static_cast<double>(rules), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MakeRules)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
