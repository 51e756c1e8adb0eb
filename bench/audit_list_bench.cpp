// Paged lists with their totals, in the schema that `db dump` prints,
// through the list helper beside the same two statements sent raw through
// libpq one after the other: the audit screen on 1 million entries (its
// first page, date descending, 15 rows, and a filtered page), and the
// transfer history screen's default page (status [0,4,6,98,99], endtime
// descending, 15 rows) at pages 1, 2 and 100 on 10 million transfers
// (PM_BENCH_TRANSFERS sets another number), with the hops of one flow.
// Each side runs once per repetition; the median of the repetitions is the
// p50.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db/table_map.h"
#include "handlers/list_page.h"
#include "model/setup_db.h"
#include "model/tables.h"
#include "model/trace.h"
#include "model/transfer_log.h"
#include "tests/support/pg.h"
#include "tests/support/raw_pg.h"

namespace {

using namespace pm;

constexpr int kEntries = 1'000'000;
const int kTransfers = [] {
  const char* n = std::getenv("PM_BENCH_TRANSFERS");
  return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 10'000'000;
}();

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
  if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK)
    Fail(sql.substr(0, 200) + ": " + PQerrorMessage(c));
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
    auto seed = model::SetupDb("UTC", "bench");
    if (!seed.ok()) Fail(seed.error().message());
    testing::MustLoadSchema(e->raw, *e->map, *seed);
    return e;
  }();
  return *env;
}

// A year of operator actions by 20 users on 5,000 objects.
const char* const kAuditRows =
    "INSERT INTO trace_entry (action, target, object_id, user_id, user_login, date, object_name, "
    "details) "
    "SELECT (ARRAY['create','read','update','delete','install','synchronize','execute','login',"
    "'logout'])[1 + i % 9], "
    "(ARRAY['flow','site','partner','route','transfer','user','group','batch',"
    "'template','flow_param','auth_source'])[1 + (i / 9) % 11], i % 5000, 1 + i % 20, "
    "'operator' || (1 + i % 20), timestamptz '2025-01-01 00:00:00+00' + i * interval '31 seconds', "
    "'object ' || (i % 5000), '' FROM generate_series(1, $N) i";

// Three years of transfers between 200 servers on 500 flows, nine in ten
// done, the rest in error, running or pending.
const char* const kTransferRows =
    "INSERT INTO transfer_log (flow_log_id, flow_id, filename, fileinfo, rulename, transfer_mode, "
    "flowname, "
    "origin_id, origin_hostid, origin_app, destination_id, destination_hostid, destination_app, "
    "starttime, "
    "endtime, duration, size, speed, status, statusinfo, origin_transfer_id, "
    "destination_transfer_id, updated, "
    "hidden) SELECT i / 2, i % 500, '/out/file' || i || '.dat', '{\"owner\":\"bench\"}', 'rule' || "
    "(i % 500), "
    "'send', 'flow' || (i % 500), i % 200, 'HOST' || (i % 200), 'app', (i + 1) % 200, 'HOST' || "
    "((i + 1) % 200), "
    "'app', timestamptz '2023-01-01 00:00:00+00' + i * interval '9 seconds', "
    "timestamptz '2023-01-01 00:00:05+00' + i * interval '9 seconds', 5000, 6000, 1.2, "
    "(ARRAY['6','6','6','6','6','6','6','6','6','4','0','98','99'])[1 + i % 13], '', i, i, false, "
    "false "
    "FROM generate_series(1, $N) i";

// Fills `table` once with `count` rows of `rows`, then analyses it.
void Fill(const std::string& table, const char* rows, int count) {
  static std::set<std::string> filled;
  if (!filled.insert(table).second) return;
  std::string sql = rows;
  sql.replace(sql.find("$N"), 2, std::to_string(count));
  RawExec(TheEnv().raw, sql);
  // Neither side pays for the load's aftermath: visibility map set, dirty
  // pages written, the table read once.
  RawExec(TheEnv().raw, "VACUUM ANALYZE " + table);
  RawExec(TheEnv().raw, "CHECKPOINT");
  RawExec(TheEnv().raw, "SELECT count(*) FROM " + table);
}

struct Screen {
  const char* name;
  const char* table;
  const char* rows;
  int count;
  handlers::QueryValues query;
};

// The transfer history screen's default page from `offset`.
Screen HistoryPage(const char* name, const char* offset) {
  return {name,
          "transfer_log",
          kTransferRows,
          kTransfers,
          {{"limit", {"15"}},
           {"offset", {offset}},
           {"sort_by", {"endtime"}},
           {"order", {"desc"}},
           {"status", {"[0,4,6,98,99]"}}}};
}

const Screen kScreens[] = {
    {"audit, first page",
     "trace_entry",
     kAuditRows,
     kEntries,
     {{"limit", {"15"}}, {"offset", {"0"}}, {"sort_by", {"date"}}, {"order", {"desc"}}}},
    {"audit, filtered page",
     "trace_entry",
     kAuditRows,
     kEntries,
     {{"limit", {"15"}},
      {"offset", {"0"}},
      {"sort_by", {"date"}},
      {"order", {"desc"}},
      {"action", {"[create,delete]"}},
      {"target", {"[partner,flow]"}},
      {"user_login", {"operator1"}}}},
    HistoryPage("transfer history, first page", "0"),
    HistoryPage("transfer history, page 2", "15"),
    HistoryPage("transfer history, page 100", "1485"),
    // Without a limit: the rows are their own total, no count is made.
    {"one flow's hops",
     "transfer_log",
     kTransferRows,
     kTransfers,
     {{"flow_log_id", {"123457"}},
      {"sort_by", {"starttime"}},
      {"order", {"asc"}},
      {"status", {"[4,6]"}}}},
};

const Screen& ScreenOf(benchmark::State& state) {
  const Screen& s = kScreens[state.range(0)];
  Fill(s.table, s.rows, s.count);
  state.SetLabel(s.name);
  return s;
}

template <class R>
void BM_ListHelper(benchmark::State& state) {
  auto& env = TheEnv();
  const Screen& screen = ScreenOf(state);
  auto params = handlers::PrepareParams(screen.query);
  if (!params.ok()) return state.SkipWithError(params.error().message().c_str());
  std::int64_t total = 0;
  for (auto _ : state) {
    auto page = handlers::SelectPage<R>(*env.map, screen.table, *params);
    if (!page.ok()) return state.SkipWithError(page.error().message().c_str());
    total = page->total;
    benchmark::DoNotOptimize(page->rows.data());
  }
  state.counters["total"] = static_cast<double>(total);
}

// The helper's two statements, with their values as text, one after the
// other on one connection; a list without a limit counts nothing.
void BM_Raw(benchmark::State& state) {
  auto& env = TheEnv();
  const Screen& screen = ScreenOf(state);
  auto params = handlers::PrepareParams(screen.query);
  if (!params.ok()) return state.SkipWithError(params.error().message().c_str());
  auto rows = handlers::PrepareRequest(*env.map, screen.table, handlers::QueryMode::kAll,
                                       params->segmentation, params->filters, params->sorting);
  auto count = handlers::PrepareRequest(*env.map, screen.table, handlers::QueryMode::kCount, {},
                                        params->filters, {});
  if (!rows.ok() || !count.ok()) return state.SkipWithError("the statements cannot be built");
  const bool limited = screen.query.count("limit") > 0;
  auto run = [&](const handlers::ListStatement& st) -> PGresult* {
    std::vector<std::string> texts;
    for (const auto& a : st.args) texts.push_back(*a.text());
    std::vector<const char*> values;
    for (const auto& t : texts) values.push_back(t.c_str());
    return PQexecParams(env.raw, st.sql.c_str(), static_cast<int>(values.size()), nullptr,
                        values.data(), nullptr, nullptr, 0);
  };
  double total = 0, page_ms = 0, count_ms = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto start = Clock::now();
    PGresult* page = run(*rows);
    const auto paged = Clock::now();
    PGresult* n = limited ? run(*count) : nullptr;
    page_ms += std::chrono::duration<double, std::milli>(paged - start).count();
    count_ms += std::chrono::duration<double, std::milli>(Clock::now() - paged).count();
    if (PQresultStatus(page) != PGRES_TUPLES_OK ||
        (n != nullptr && PQresultStatus(n) != PGRES_TUPLES_OK)) {
      PQclear(page);
      PQclear(n);
      return state.SkipWithError(PQerrorMessage(env.raw));
    }
    total = n != nullptr ? std::atof(PQgetvalue(n, 0, 0)) : PQntuples(page);
    PQclear(page);
    PQclear(n);
  }
  state.counters["total"] = total;
  // Each statement alone, per run.
  state.counters["page_ms"] = benchmark::Counter(page_ms, benchmark::Counter::kAvgIterations);
  state.counters["count_ms"] = benchmark::Counter(count_ms, benchmark::Counter::kAvgIterations);
}

// Each screen: one side first, then the other, alternating between screens.
#define PM_LIST_BENCH(fn, arg, repetitions) \
  BENCHMARK(fn)                             \
      ->Arg(arg)                            \
      ->Unit(benchmark::kMillisecond)       \
      ->Iterations(1)                       \
      ->Repetitions(repetitions)            \
      ->ReportAggregatesOnly()              \
      ->UseRealTime()
PM_LIST_BENCH(BM_ListHelper<model::TraceEntry>, 0, 31);
PM_LIST_BENCH(BM_Raw, 0, 31);
PM_LIST_BENCH(BM_Raw, 1, 31);
PM_LIST_BENCH(BM_ListHelper<model::TraceEntry>, 1, 31);
// The 10 million rows: twice each way, so that neither side only follows
// the load.
PM_LIST_BENCH(BM_ListHelper<model::TransferLog>, 2, 7);
PM_LIST_BENCH(BM_Raw, 2, 7);
PM_LIST_BENCH(BM_Raw, 2, 7);
PM_LIST_BENCH(BM_ListHelper<model::TransferLog>, 2, 7);
PM_LIST_BENCH(BM_ListHelper<model::TransferLog>, 3, 7);
PM_LIST_BENCH(BM_Raw, 3, 7);
PM_LIST_BENCH(BM_Raw, 4, 7);
PM_LIST_BENCH(BM_ListHelper<model::TransferLog>, 4, 7);
PM_LIST_BENCH(BM_ListHelper<model::TransferLog>, 5, 31);
PM_LIST_BENCH(BM_Raw, 5, 31);

}  // namespace

BENCHMARK_MAIN();
