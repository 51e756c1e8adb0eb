// The audit screen's lists on 1 million audit entries, in the schema that
// `db dump` prints: the first page (date descending, 15 rows) and a
// filtered page, each with its total, through the list helper, beside the
// same two statements sent raw through libpq one after the other. Each
// side runs once per repetition; the median of the repetitions is the p50.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "db/table_map.h"
#include "handlers/list_page.h"
#include "model/setup_db.h"
#include "model/tables.h"
#include "model/trace.h"
#include "tests/support/pg.h"

namespace {

using namespace pm;

constexpr int kEntries = 1'000'000;

struct Env {
  std::unique_ptr<db::TableMap> map;
  PGconn* raw = nullptr;
};

void Fail(const std::string& what) {
  std::cerr << what << "\n";
  std::exit(1);
}

void RawExec(PGconn* c, const std::string& sql) {
  PGresult* r = PQexec(c, sql.c_str());
  const auto s = PQresultStatus(r);
  if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) Fail(sql.substr(0, 200) + ": " + PQerrorMessage(c));
  PQclear(r);
}

Env& TheEnv() {
  static Env* env = [] {
    auto* e = new Env;
    auto params = testing::FreshDatabase("bench_audit_list");
    if (!params.ok()) Fail(params.error().message());
    e->map = std::make_unique<db::TableMap>(std::make_unique<db::Pool>(*params), false);
    model::RegisterTables(*e->map);
    e->raw = testing::ConnectRaw(*params);
    if (PQstatus(e->raw) != CONNECTION_OK) Fail(PQerrorMessage(e->raw));
    std::string script;
    for (const auto& [table, statement] : e->map->CreateStatements()) script += statement + "\n";
    auto seed = model::SetupDb("UTC", "bench");
    if (!seed.ok()) Fail(seed.error().message());
    RawExec(e->raw, "SET client_min_messages = warning;\n" + script + *seed);
    // A year of operator actions by 20 users on 5,000 objects.
    RawExec(e->raw,
            "INSERT INTO trace_entry (action, target, object_id, user_id, user_login, date, object_name, details) "
            "SELECT (ARRAY['create','read','update','delete','install','synchronize','execute','login',"
            "'logout'])[1 + i % 9], (ARRAY['flow','site','partner','route','transfer','user','group','batch',"
            "'template','flow_param','auth_source'])[1 + (i / 9) % 11], i % 5000, 1 + i % 20, "
            "'operator' || (1 + i % 20), timestamptz '2025-01-01 00:00:00+00' + i * interval '31 seconds', "
            "'object ' || (i % 5000), '' FROM generate_series(1, " + std::to_string(kEntries) + ") i");
    RawExec(e->raw, "VACUUM ANALYZE trace_entry");
    return e;
  }();
  return *env;
}

struct Screen {
  const char* name;
  handlers::QueryValues query;
};

const Screen kScreens[] = {
    {"first page", {{"limit", {"15"}}, {"offset", {"0"}}, {"sort_by", {"date"}}, {"order", {"desc"}}}},
    {"filtered page",
     {{"limit", {"15"}},
      {"offset", {"0"}},
      {"sort_by", {"date"}},
      {"order", {"desc"}},
      {"action", {"[create,delete]"}},
      {"target", {"[partner,flow]"}},
      {"user_login", {"operator1"}}}},
};

void BM_ListHelper(benchmark::State& state) {
  auto& env = TheEnv();
  auto params = handlers::PrepareParams(kScreens[state.range(0)].query);
  if (!params.ok()) return state.SkipWithError(params.error().message().c_str());
  std::int64_t total = 0;
  for (auto _ : state) {
    auto page = handlers::SelectPage<model::TraceEntry>(*env.map, "trace_entry", *params);
    if (!page.ok()) return state.SkipWithError(page.error().message().c_str());
    total = page->total;
    benchmark::DoNotOptimize(page->rows.data());
  }
  state.counters["total"] = static_cast<double>(total);
  state.SetLabel(kScreens[state.range(0)].name);
}

// The helper's two statements, with their values as text, one after the
// other on one connection.
void BM_Raw(benchmark::State& state) {
  auto& env = TheEnv();
  auto params = handlers::PrepareParams(kScreens[state.range(0)].query);
  if (!params.ok()) return state.SkipWithError(params.error().message().c_str());
  auto rows = handlers::PrepareRequest(*env.map, "trace_entry", handlers::QueryMode::kAll, params->segmentation,
                                       params->filters, params->sorting);
  auto count = handlers::PrepareRequest(*env.map, "trace_entry", handlers::QueryMode::kCount, {},
                                        params->filters, {});
  if (!rows.ok() || !count.ok()) return state.SkipWithError("the statements cannot be built");
  auto run = [&](const handlers::ListStatement& st) -> PGresult* {
    std::vector<std::string> texts;
    for (const auto& a : st.args) texts.push_back(*a.text());
    std::vector<const char*> values;
    for (const auto& t : texts) values.push_back(t.c_str());
    return PQexecParams(env.raw, st.sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                        nullptr, nullptr, 0);
  };
  double total = 0;
  for (auto _ : state) {
    PGresult* page = run(*rows);
    PGresult* n = run(*count);
    if (PQresultStatus(page) != PGRES_TUPLES_OK || PQresultStatus(n) != PGRES_TUPLES_OK) {
      PQclear(page);
      PQclear(n);
      return state.SkipWithError(PQerrorMessage(env.raw));
    }
    total = std::atof(PQgetvalue(n, 0, 0));
    PQclear(page);
    PQclear(n);
  }
  state.counters["total"] = total;
  state.SetLabel(kScreens[state.range(0)].name);
}

// Each screen: one side first, then the other, alternating between screens.
BENCHMARK(BM_ListHelper)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(31)
    ->ReportAggregatesOnly()->UseRealTime();
BENCHMARK(BM_Raw)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(31)
    ->ReportAggregatesOnly()->UseRealTime();
BENCHMARK(BM_Raw)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(31)
    ->ReportAggregatesOnly()->UseRealTime();
BENCHMARK(BM_ListHelper)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(31)
    ->ReportAggregatesOnly()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
