// Paged lists with their totals, in the schema that `db dump` prints,
// through the list helper beside the same two statements sent raw through
// libpq one after the other: the audit screen on 1 million entries (its
// first page, date descending, 15 rows, and a filtered page), and the
// transfer history screen's default page (status [0,4,6,98,99], endtime
// descending, 15 rows) at pages 1, 2 and 100 on 10 million transfers
// (PM_BENCH_TRANSFERS sets another number), with the hops of one flow.
// The audit screens: each side runs once per repetition, the median of the
// repetitions is the p50. The transfer screens run paired (BM_Paired): the
// helper and the raw statements in turns within one run, so that both
// sides meet the same load.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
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
  db::Pool* pool = nullptr;  // the map's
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
    auto pool = std::make_unique<db::Pool>(*params);
    e->pool = pool.get();
    e->map = std::make_unique<db::TableMap>(std::move(pool), false);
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

// A screen's list parameters and the helper's two statements.
struct Statements {
  handlers::ListParams params;
  handlers::ListStatement rows, count;
  bool limited = false;  // a list without a limit counts nothing
};

utils::Result<Statements> StatementsOf(const Screen& screen) {
  auto& map = *TheEnv().map;
  Statements st;
  PM_TRY_ASSIGN(st.params, handlers::PrepareParams(screen.query));
  PM_TRY_ASSIGN(st.rows, handlers::PrepareRequest(map, screen.table, handlers::QueryMode::kAll,
                                                  st.params.segmentation, st.params.filters,
                                                  st.params.sorting));
  PM_TRY_ASSIGN(st.count, handlers::PrepareRequest(map, screen.table, handlers::QueryMode::kCount,
                                                   {}, st.params.filters, {}));
  st.limited = screen.query.count("limit") > 0;
  return st;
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
  auto st = StatementsOf(screen);
  if (!st.ok()) return state.SkipWithError(st.error().message().c_str());
  const auto& [params, rows, count, limited] = *st;
  auto run = [&](const handlers::ListStatement& statement) -> PGresult* {
    std::vector<std::string> texts;
    for (const auto& a : statement.args) texts.push_back(*a.text());
    std::vector<const char*> values;
    for (const auto& t : texts) values.push_back(t.c_str());
    return PQexecParams(env.raw, statement.sql.c_str(), static_cast<int>(values.size()), nullptr,
                        values.data(), nullptr, nullptr, 0);
  };
  double total = 0, page_ms = 0, count_ms = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto start = Clock::now();
    PGresult* page = run(rows);
    const auto paged = Clock::now();
    PGresult* n = limited ? run(count) : nullptr;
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

// Nearest-rank percentile `q` (0 to 1) of `v`.
double Percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())));
  return v[std::max<std::size_t>(rank, 1) - 1];
}

// The helper beside its raw floor within one run: PM_BENCH_PAIRS (default
// 30) repetitions of three sides, whose order turns each repetition: the
// helper's answer (page and total) followed by the helper's page alone (its
// row statement read into records through the table map), and twice the raw
// page then the raw count, sent with their values as text on a connection
// of the same pool (the one the helper has just given back, with the
// statements it prepared). Reported in ms, p50 and p99: each side, and the
// paired differences answer - max(raw page, raw count) ("gap"), helper
// page - raw page ("page_gap"), and the second raw pair's slower statement
// less the first's ("raw_vs_raw": what the load alone makes of a gap).
// PM_BENCH_PAIRS_CSV names a file that gets one line per repetition.
template <class R>
void BM_Paired(benchmark::State& state) {
  auto& env = TheEnv();
  const Screen& screen = ScreenOf(state);
  auto st = StatementsOf(screen);
  if (!st.ok()) return state.SkipWithError(st.error().message().c_str());
  const auto& [params, rows, count, limited] = *st;
  const char* n = std::getenv("PM_BENCH_PAIRS");
  const int pairs = n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 30;
  const char* csv_path = std::getenv("PM_BENCH_PAIRS_CSV");
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> csv(
      csv_path != nullptr ? std::fopen(csv_path, "a") : nullptr, std::fclose);

  using Clock = std::chrono::steady_clock;
  auto ms_since = [](Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  std::string error;
  // The statement's time; `got`: its rows, or the count it selects.
  auto raw = [&](const handlers::ListStatement& statement, bool counts,
                 std::int64_t& got) -> double {
    db::Params values;
    for (const auto& a : statement.args) values.push_back(a.text());
    const auto start = Clock::now();
    auto lease = env.pool->Acquire();
    if (!lease.ok()) {
      error = lease.error().message();
      return 0;
    }
    auto r = (*lease)->Exec(statement.sql, values);
    const double ms = ms_since(start);
    if (!r.ok()) {
      error = r.error().message();
    } else {
      got = counts ? std::stoll(std::string(r->cell(0, 0).text)) : r->rows();
    }
    return ms;
  };
  struct RawPair {
    double page = 0, count = 0;
    std::int64_t total = 0;
    double floor() const { return std::max(page, count); }
  };
  auto raw_pair = [&](RawPair& out) {
    out.page = raw(rows, false, out.total);
    if (limited) out.count = raw(count, true, out.total);
  };
  std::vector<double> answer, helper_page, raw_page, raw_count, gap, page_gap, raw_vs_raw;
  std::int64_t total = 0;
  for (auto _ : state) {
    for (int i = 0; i < pairs && error.empty(); ++i) {
      double a = 0, hp = 0;
      RawPair first, second;
      auto helper_side = [&] {
        auto start = Clock::now();
        auto page = handlers::SelectPage<R>(*env.map, screen.table, params);
        a = ms_since(start);
        if (!page.ok()) error = page.error().message();
        if (page.ok()) total = page->total;
        std::vector<R> alone;
        start = Clock::now();
        if (auto s = env.map->SelectArgs(alone, rows.sql, rows.args); !s.ok())
          error = s.error().message();
        hp = ms_since(start);
      };
      const std::function<void()> sides[] = {helper_side, [&] { raw_pair(first); },
                                             [&] { raw_pair(second); }};
      for (int k = 0; k < 3; ++k) sides[(i + k) % 3]();
      if (error.empty() && (first.total != total || second.total != total))
        error = "the sides count differently";
      answer.push_back(a);
      helper_page.push_back(hp);
      raw_page.push_back(first.page);
      raw_count.push_back(first.count);
      gap.push_back(a - first.floor());
      page_gap.push_back(hp - first.page);
      raw_vs_raw.push_back(second.floor() - first.floor());
      if (csv) {
        std::fprintf(csv.get(), "%s,%d,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f\n", screen.name, i % 3, a, hp,
                     first.page, first.count, second.page, second.count);
      }
    }
  }
  if (!error.empty()) return state.SkipWithError(error.c_str());
  state.counters["total"] = static_cast<double>(total);
  const std::pair<const char*, const std::vector<double>*> sides[] = {
      {"answer", &answer},
      {"helper_page", &helper_page},
      {"raw_page", &raw_page},
      {"raw_count", &raw_count},
      {"gap", &gap},
      {"page_gap", &page_gap},
      {"raw_vs_raw", &raw_vs_raw},
  };
  for (const auto& [name, values] : sides) {
    state.counters[std::string(name) + "_p50"] = Percentile(*values, 0.5);
    state.counters[std::string(name) + "_p99"] = Percentile(*values, 0.99);
  }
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
// The 10 million rows, paired.
#define PM_PAIRED_BENCH(arg) \
  BENCHMARK(BM_Paired<model::TransferLog>)->Arg(arg)->Unit(benchmark::kMillisecond)->Iterations(1)
PM_PAIRED_BENCH(2);
PM_PAIRED_BENCH(3);
PM_PAIRED_BENCH(4);
PM_PAIRED_BENCH(5);

}  // namespace

BENCHMARK_MAIN();
