// Builds the partner network graph of 1,000 sites of 10 partners each,
// linked in a ring with a few cross links, and searches routes between
// random partner pairs.
#include <benchmark/benchmark.h>

#include <iostream>
#include <random>

#include "db/database.h"
#include "model/network.h"
#include "model/tables.h"
#include "tests/support/pg.h"

namespace {

using namespace pm;

constexpr int kSites = 1000;
constexpr int kPerSite = 10;

// Sites 1, 51, 101, ... also link to the site across the ring.
// Per site (partner ids 10 * site + 0..9): a Q37 client, seven Q37 servers,
// an FTP gateway and an FTP partner behind it; every site is point to
// point inside and towards its linked sites.
const char* const kSetup[] = {
    "insert into sites (id, name, description, int_ptp, ext_ptp, has_http_proxy, http_proxy, "
    "autosync) select s, 'site' || s, null, true, true, false, '', false "
    "from generate_series(1, 1000) s",
    "insert into partners (id, site_id, type, is_client, is_server, description, hostid, "
    "hostidssl, "
    "ip, password, gwftp) select 10 * s + k, s, "
    "case when k = 8 then 'gwftp' when k = 9 then 'ftp' else 'q37' end, k = 0 or k = 9, k > 0, "
    "'', 'p' || (10 * s + k), 's' || (10 * s + k), 'h' || (10 * s + k), '', "
    "case when k = 9 then 10 * s + 8 end "
    "from generate_series(1, 1000) s, generate_series(0, 9) k order by s, k",
    "insert into routes (site1, site2, connection) select s, s % 1000 + 1, 0 "
    "from generate_series(1, 1000) s",
    "insert into routes (site1, site2, connection) select s, (s + 499) % 1000 + 1, 1 "
    "from generate_series(1, 1000, 50) s",
};

db::TableMap* Map() {
  static db::TableMap* map = [] {
    auto params = testing::FreshDatabase("network_bench");
    if (!params.ok()) {
      std::cerr << params.error().message() << "\n";
      std::exit(1);
    }
    auto m = db::InitDb({"postgres", *params, false}, model::RegisterTables);
    if (!m.ok()) std::exit(1);
    for (const auto& [name, stmt] : (*m)->CreateStatements()) {
      if (!(*m)->Exec(stmt).ok()) std::exit(1);
    }
    for (const char* sql : kSetup) {
      auto r = (*m)->Exec(sql);
      if (!r.ok()) {
        std::cerr << sql << ": " << r.error().message() << "\n";
        std::exit(1);
      }
    }
    return *m;
  }();
  return map;
}

void BM_BuildGraph(benchmark::State& state) {
  db::TableMap* map = Map();
  std::size_t edges = 0;
  for (auto _ : state) {
    auto g = model::BuildGraph(*map);
    if (!g.ok()) {
      state.SkipWithError(g.error().message().c_str());
      return;
    }
    edges = g->Edges().size();
    benchmark::DoNotOptimize(edges);
  }
  state.counters["edges"] = static_cast<double>(edges);
}
BENCHMARK(BM_BuildGraph)->Unit(benchmark::kMillisecond);

// One iteration is one search; 1,000 random pairs are used in turn.
void BM_RouteSearch(benchmark::State& state) {
  auto g = model::BuildGraph(*Map());
  if (!g.ok()) {
    state.SkipWithError(g.error().message().c_str());
    return;
  }
  std::mt19937_64 rng(37);
  std::uniform_int_distribution<std::int64_t> site(1, kSites), slot(0, kPerSite - 1);
  std::vector<std::pair<std::int64_t, std::int64_t>> pairs(1000);
  for (auto& p : pairs) p = {10 * site(rng) + slot(rng), 10 * site(rng) + slot(rng)};
  std::size_t i = 0, hops = 0, found = 0;
  for (auto _ : state) {
    const auto& [a, b] = pairs[i++ % pairs.size()];
    auto route = g->Routes(a, b);
    hops += route.size();
    found += !route.empty();
    benchmark::DoNotOptimize(route);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["found"] = static_cast<double>(found) / n;
  state.counters["hops"] = static_cast<double>(hops) / n;
}
BENCHMARK(BM_RouteSearch)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
