// The flow-log consolidation over 100,000 marked transfer-log rows (50,000
// files of a relay flow, both hops done), beside the raw floor of clearing
// the same marks with one statement; and the latency of a live list's merge
// (10 reported transfers of rows being folded, in a transaction of their
// own) alone and while a consolidation runs.
//
// PM_BENCH_ROWS changes the number of rows (default 100000).
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "db/table_map.h"
#include "jobs/background/flow_log.h"
#include "logging/logging.h"
#include "model/setup_db.h"
#include "model/tables.h"
#include "model/transfer_log.h"
#include "q37/rest/transfers.h"
#include "tests/support/pg.h"
#include "tests/support/raw_pg.h"

namespace {

using namespace pm;
using Clock = std::chrono::steady_clock;

// The floor of 2 guarantees one complete file of two hops. LiveReports draws from 0 to n / 2 - 1,
// a range that would be invalid for n below 2.
int Rows() {
  const char* v = std::getenv("PM_BENCH_ROWS");
  return v ? std::max(2, std::atoi(v)) : 100'000;
}

// Works for anything with ok() and error().message(), a status or a result with a value. A failure
// ends the whole process, also when it happens on the live thread.
template <class R>
void Must(const R& s, const std::string& what) {
  if (!s.ok()) {
    std::cerr << what << ": " << s.error().message() << "\n";
    std::exit(1);
  }
}

struct Env {
  std::unique_ptr<db::TableMap> map;
  testing::PgParams params;
};

// Tables are registered before the schema is loaded, since the loader takes the map. The raw
// connection serves only that load and is closed afterwards. The inserts then set up a relay from
// O through R to D: flow 100 names O and D, and R appears only in the two rules.
Env& TheEnv() {
  static Env* env = [] {
    auto* e = new Env;
    auto params = testing::FreshDatabase("bench_flow_log");
    Must(params, "database");
    e->params = *params;
    e->map = std::make_unique<db::TableMap>(std::make_unique<db::Pool>(*params), false);
    model::RegisterTables(*e->map);
    auto seed = model::SetupDb("UTC", "secret");
    Must(seed, "set-up script");
    pg_conn* raw = testing::ConnectRaw(*params);
    testing::MustLoadSchema(raw, *e->map, *seed);
    PQfinish(raw);
    for (const char* sql :
         {"INSERT INTO partners (id, hostid, type, is_client, is_server, ip) VALUES (1, 'O', "
          "'q37', true, true, "
          "'o'), (2, 'R', 'q37', true, true, 'r'), (3, 'D', 'q37', true, true, 'd')",
          "INSERT INTO flows (id, name, origin_id) VALUES (100, 'relay', 1)",
          "INSERT INTO flow_dest (flow_id, partner_id) VALUES (100, 3)",
          "INSERT INTO rules (name, flow_id, origin_id, destination_id, mode) VALUES "
          "('OR', 100, 1, 2, 'send'), ('RD', 100, 2, 3, 'send')"}) {
      Must(e->map->Exec(sql), sql);
    }
    return e;
  }();
  return *env;
}

// Row g: file "f<g/2>", hop O->R for even g, R->D for odd g, all done.
void MarkRows(int n) {
  // All three tables are emptied so that consolidation starts with no flow log from an earlier
  // run.
  auto& m = *TheEnv().map;
  Must(m.Exec("DELETE FROM flow_log_dest"), "clear");
  Must(m.Exec("DELETE FROM flow_log"), "clear");
  Must(m.Exec("DELETE FROM transfer_log"), "clear");
  // Rows g = 0 and g = 1 both belong to file f0: the first is rule OR with origin transfer id 1,
  // the second rule RD with id 2. Each starts g seconds after the base time and lasts one second.
  // `updated` is true throughout, which is the mark that consolidation works on.
  Must(m.Exec("INSERT INTO transfer_log (filename, fileinfo, rulename, transfer_mode, flowname, "
              "flow_id, origin_id, "
              "origin_hostid, origin_app, destination_id, destination_hostid, destination_app, "
              "starttime, endtime, "
              "duration, size, speed, status, statusinfo, origin_transfer_id, "
              "destination_transfer_id, updated, "
              "hidden) SELECT 'f' || (g / 2), '{}', CASE WHEN g % 2 = 0 THEN 'OR' ELSE 'RD' END, "
              "'send', "
              "'relay', 100, 1 + g % 2, CASE WHEN g % 2 = 0 THEN 'O' ELSE 'R' END, '', 2 + g % 2, "
              "CASE WHEN g % 2 = 0 THEN 'R' ELSE 'D' END, '', timestamptz '2026-01-01 00:00:00+00' "
              "+ g * "
              "interval '1 second', timestamptz '2026-01-01 00:00:00+00' + (g + 1) * interval '1 "
              "second', "
              "1000000000, 1000, 1000, '6', '', g + 1, 0, true, false FROM generate_series(0, $1 - "
              "1) g",
              n),
       "rows");
  // Gives the planner statistics for the new rows before anything is timed.
  Must(m.Exec("ANALYZE transfer_log"), "analyze");
}

// A live list's merge: 10 reports of rows of the batch, unchanged (the
// merge locks and reads them, and writes nothing).
std::vector<q37::rest::Transfer> LiveReports(std::mt19937& rng, int n) {
  // For n = 100,000 the largest draw is 49,999, giving g = 99,998, the O to R row of the last
  // file. The same row can be drawn twice in one batch.
  std::uniform_int_distribution<int> pick(0, n / 2 - 1);
  std::vector<q37::rest::Transfer> out;
  for (int i = 0; i < 10; ++i) {
    const int g = 2 * pick(rng);
    q37::rest::Transfer t;
    // Each field repeats what MarkRows stored for row g, with the id equal to its
    // origin_transfer_id and the times on the same base. If the two drift apart, the merge finds
    // changes and starts to write.
    t.Id = g + 1;
    t.Filename = "f" + std::to_string(g / 2);
    t.Rule = "OR";
    t.Origin = "O";
    t.Destination = "R";
    t.StartTime = utils::Time::UnixUTC(1'767'225'600 + g);
    t.EndTime = utils::Time::UnixUTC(1'767'225'600 + g + 1);
    t.Duration = t.EndTime.Sub(t.StartTime);
    t.Size = 1000;
    t.Status = q37::TransferStatus::kDone;
    out.push_back(t);
  }
  return out;
}

struct Latency {
  std::vector<double> ms;
  // Sorts the samples in place, which is why it is not const. With 200 samples, 0.5 picks index
  // 100 and 0.99 index 198, while 1.0 would give 200 and is capped at 199, the maximum. Without
  // samples it returns 0.
  double Quantile(double q) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1,
                       static_cast<std::size_t>(q * static_cast<double>(ms.size())))];
  }
};

// Live lists one after the other until `stop` (at most `count` when set).
Latency LiveLists(const std::atomic<bool>& stop, int rows, int count = -1) {
  // The fixed seed makes the runs alone and during consolidation draw the same sequence of rows,
  // so their latencies compare like with like.
  std::mt19937 rng(7);
  Latency l;
  // `stop` is looked at between merges, so a merge already under way is completed and counted.
  for (int i = 0; !stop && (count < 0 || i < count); ++i) {
    const auto reports = LiveReports(rng, rows);
    // Building the reports and the pause of 5 ms both lie outside the measured span.
    const auto t0 = Clock::now();
    auto merged = model::SaveTransferLogsInTransaction(*TheEnv().map, reports, "O");
    Must(merged, "live merge");
    l.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return l;
}

// Commit is reached only if the consolidation succeeds, and its cost is part of the measured time.
utils::Status Consolidate() {
  auto tx = TheEnv().map->Begin();
  if (!tx.ok()) return tx.error();
  const std::string id = "bench";
  jobs::JobContext ctx{logging::GetLogger("jobs"), id, **tx, utils::SystemClock::Instance()};
  PM_TRY(jobs::background::ConsolidateFlowLog(ctx));
  return (*tx)->Commit();
}

void Report(benchmark::State& state, const std::string& name, Latency& l) {
  state.counters[name + "_p50_ms"] = l.Quantile(0.5);
  state.counters[name + "_p99_ms"] = l.Quantile(0.99);
  state.counters[name + "_max_ms"] = l.Quantile(1.0);
}

void BM_FoldMarkedRows(benchmark::State& state) {
  const int n = Rows();
  for (auto _ : state) {
    state.PauseTiming();
    MarkRows(n);
    // Nothing sets this flag, so the limit of 200 merges ends the baseline.
    std::atomic<bool> stop{false};
    Latency alone = LiveLists(stop, n, 200);
    state.ResumeTiming();

    std::atomic<bool> done{false};
    Latency during;
    // The thread writes `during` and the main thread reads it only after join, so it needs no
    // lock. `done` is the one object both use at the same time, hence atomic.
    std::thread live([&] { during = LiveLists(done, n); });
    // A separate clock limits rows_per_s to the consolidation. The benchmark's own time also
    // includes starting the thread and waiting for its last merge and pause.
    const auto t0 = Clock::now();
    Must(Consolidate(), "consolidation");
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // Set after the commit, so live merges keep running for the whole consolidation.
    done = true;
    live.join();

    state.PauseTiming();
    state.counters["rows"] = n;
    state.counters["rows_per_s"] = n / seconds;
    std::int64_t left = -1;
    // Counted once both sides have ended; 0 means that no row kept its mark.
    Must(TheEnv().map->SelectOne(left, "SELECT count(*) FROM transfer_log WHERE updated"), "count");
    state.counters["left_marked"] = static_cast<double>(left);
    Report(state, "live_alone", alone);
    Report(state, "live_during", during);
    // The timer has to be running again when the loop ends, because the library stops it there
    // itself.
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FoldMarkedRows)->Iterations(1)->Unit(benchmark::kMillisecond);

// The floor: every mark cleared by one statement, with no flow log.
void BM_RawClearMarks(benchmark::State& state) {
  // Uses the same row count and seeding as the consolidation, so both clear the same number of
  // marks.
  const int n = Rows();
  for (auto _ : state) {
    state.PauseTiming();
    MarkRows(n);
    state.ResumeTiming();
    Must(TheEnv().map->Exec("UPDATE transfer_log SET updated=false WHERE updated=true"), "raw");
  }
  state.counters["rows"] = n;
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RawClearMarks)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
