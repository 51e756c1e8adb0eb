// The flow screen's list (GET /api/flows, no parameter: every flow with its
// destinations, the partners they name and the templates) of 1,000 flows of
// three destinations each among 60 partners, through the router, beside the
// floor of the same reads sent raw through libpq one after the other
// (flows, their destination rows, the partners, the templates). Sides
// alternate, once per repetition; the median of the repetitions is the p50.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <iostream>
#include <memory>
#include <string>

#include "bench/web_bench.h"
#include "tests/support/raw_pg.h"

namespace {

using namespace pm;
using bench::Fail;

constexpr int kFlows = 1000;

struct Env : bench::WebBench {};

Env& TheEnv() {
  static Env* env = [] {
    auto* e = new Env;
    bench::OpenWebBench(*e, "bench_flow_list", [](PGconn* raw) {
      testing::MustRawExec(raw, "INSERT INTO sites (id, name, description) VALUES (1, 's', '')");
      testing::MustRawExec(
          raw,
          "INSERT INTO partners (id, site_id, type, is_client, is_server, hostid, hostidssl, ip, "
          "password, description) SELECT i, 1, 'q37', true, true, 'HOST' || i, 'HOST' || i || "
          "'-ssl', '10.0.0.' || i, '', '' FROM generate_series(1, 60) i");
      testing::MustRawExec(raw,
                           "INSERT INTO flows (id, active, name, origin_id, description, template) "
                           "SELECT i, false, 'flow' || i, 1 + i % 60, '', 1 "
                           "FROM generate_series(1, " +
                               std::to_string(kFlows) + ") i");
      testing::MustRawExec(raw,
                           "INSERT INTO flow_dest (flow_id, partner_id) SELECT f, 1 + (f + d) % 60 "
                           "FROM generate_series(1, " +
                               std::to_string(kFlows) +
                               ") f, generate_series(1, 3) d ORDER BY f, d");
      for (const char* table : {"flows", "flow_dest", "partners"})
        testing::MustRawExec(raw, std::string("VACUUM ANALYZE ") + table);
    });
    return e;
  }();
  return *env;
}

void BM_FlowList(benchmark::State& state) {
  auto& env = TheEnv();
  double bytes = 0;
  for (auto _ : state) {
    handlers::Request r;
    r.method = "GET";
    r.target = r.path = "/api/flows";
    r.headers.emplace_back("Cookie", env.cookie);
    handlers::Response out = env.router->Serve(r);
    if (out.status != 200) return state.SkipWithError(("list answered " + out.body).c_str());
    bytes = static_cast<double>(out.body.size());
    out.Finish();
  }
  state.counters["KiB"] = bytes / 1024;
}

void BM_RawReads(benchmark::State& state) {
  auto& env = TheEnv();
  for (auto _ : state) {
    for (const char* sql :
         {"SELECT * FROM flows", "SELECT flow_id, partner_id FROM flow_dest",
          "SELECT * FROM partners WHERE id IN (SELECT partner_id FROM flow_dest UNION SELECT "
          "origin_id FROM flows)",
          "SELECT * FROM templates"}) {
      PGresult* res = PQexec(env.raw, sql);
      if (PQresultStatus(res) != PGRES_TUPLES_OK) {
        PQclear(res);
        return state.SkipWithError(PQerrorMessage(env.raw));
      }
      PQclear(res);
    }
  }
}

#define PM_FLOW_LIST_BENCH(fn)        \
  BENCHMARK(fn)                       \
      ->Unit(benchmark::kMillisecond) \
      ->Iterations(1)                 \
      ->Repetitions(15)               \
      ->ReportAggregatesOnly()        \
      ->UseRealTime()
PM_FLOW_LIST_BENCH(BM_FlowList);
PM_FLOW_LIST_BENCH(BM_RawReads);
PM_FLOW_LIST_BENCH(BM_FlowList);
PM_FLOW_LIST_BENCH(BM_RawReads);

}  // namespace

BENCHMARK_MAIN();
