// The transfer history's CSV export of 1 million rows (PM_BENCH_EXPORT_ROWS
// sets another number) through the router as the transport runs it (the
// first piece, then the stream read to its end in 64 KiB pieces, bytes
// dropped), beside `COPY (the same SELECT) TO STDOUT CSV` read through
// libpq on one connection. Sides alternate, once per repetition. The
// process's peak resident size is read before and after the first export:
// its growth is what one export holds.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sys/resource.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench/web_bench.h"
#include "tests/support/raw_pg.h"

namespace {

using namespace pm;
using bench::Fail;

// Read once at program start. An unset variable, zero, a negative number or text that atoi reads
// as 0 leaves the default of one million.
const int kRows = [] {
  const char* n = std::getenv("PM_BENCH_EXPORT_ROWS");
  return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 1'000'000;
}();

// Carries the same status set and endtime descending order as the COPY statement in TheEnv. Change
// both together, or the two sides no longer select the same rows.
constexpr const char* kTarget =
    "/api/transferlogs?format=csv&sort_by=endtime&order=desc&status=[0,4,6,98,99]";

// On Linux ru_maxrss counts KiB, so 2,097,152 comes out as 2048 MiB. It is a high-water mark for
// the whole process and does not drop when memory is freed.
double PeakMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The peaks outlive a single benchmark run because BM_Export is registered twice and repeated.
// Once `measured` is true, both peaks stay as the first completed export left them.
struct Env : bench::WebBench {
  std::string copy_sql;
  double peak_before = 0, peak_after = 0;
  bool measured = false;
};

// The database is built and filled on the first call, whichever side makes it, and both sides then
// share it. The object is deliberately kept until the process ends.
Env& TheEnv() {
  static Env* env = [] {
    auto* e = new Env;
    bench::OpenWebBench(*e, "bench_export", [](PGconn* raw) {
      // Rows of 200 servers, file information with keys that vary.
      testing::MustRawExec(
          raw,
          "INSERT INTO transfer_log (flow_log_id, flow_id, filename, fileinfo, rulename, "
          "transfer_mode, "
          "flowname, origin_id, origin_hostid, origin_app, destination_id, destination_hostid, "
          "destination_app, starttime, endtime, duration, size, speed, status, statusinfo, "
          "origin_transfer_id, destination_transfer_id, updated, hidden) "
          "SELECT i / 2, i % 500, '/out/file' || i || '.dat', "
          "CASE i % 3 WHEN 0 THEN '{\"owner\":\"bench\"}'::json "
          "WHEN 1 THEN json_build_object('owner', 'bench', 'batch', (i % 97)::text) "
          "ELSE json_build_object('ticket', 'T-' || i) END, 'rule' || (i % 500), 'send', "
          "'flow' || (i % 500), i % 200, 'HOST' || (i % 200), 'app', (i + 1) % 200, "
          "'HOST' || ((i + 1) % 200), 'app', "
          "timestamptz '2023-01-01 00:00:00+00' + i * interval '9 seconds', "
          "timestamptz '2023-01-01 00:00:05+00' + i * interval '9 seconds', 5000, 6000, 1.2, "
          "(ARRAY['6','6','6','6','6','6','6','6','6','4','0','98','99'])[1 + i % 13], "
          "CASE WHEN i % 13 = 9 THEN 'failed, at step 2' ELSE '' END, i, i, false, false "
          "FROM generate_series(1, " +
              std::to_string(kRows) + ") i");
      // Refreshes planner statistics and the visibility map after the bulk insert. The checkpoint
      // then writes the dirty pages now, so that this work does not fall into a timed run.
      testing::MustRawExec(raw, "VACUUM ANALYZE transfer_log");
      testing::MustRawExec(raw, "CHECKPOINT");
    });
    e->copy_sql =
        "COPY (SELECT * FROM transfer_log WHERE status IN ('0','4','6','98','99') ORDER BY endtime "
        "DESC) "
        "TO STDOUT CSV";
    return e;
  }();
  return *env;
}

void BM_Export(benchmark::State& state) {
  auto& env = TheEnv();
  double bytes = 0;
  for (auto _ : state) {
    if (!env.measured) env.peak_before = PeakMiB();
    handlers::Request r;
    r.method = "GET";
    r.target = kTarget;
    r.path = "/api/transferlogs";
    // Keeps only what follows the question mark, so the query starts at "format=csv".
    r.raw_query = std::string(kTarget).substr(std::string(kTarget).find('?') + 1);
    r.headers.emplace_back("Cookie", env.cookie);
    r.streams = true;
    handlers::Response out = env.router->Serve(r);
    if (out.status != 200) return state.SkipWithError(("export answered " + out.body).c_str());
    // Assigned, not added, so that the MiB counter describes one export. With a stream, this is
    // the size of the first piece, and the loop adds the rest.
    bytes = static_cast<double>(out.body.size());
    if (out.rest) {
      std::vector<char> buffer(64 * 1024);
      for (;;) {
        auto n = out.rest->Read(buffer);
        if (!n.ok()) return state.SkipWithError(n.error().message().c_str());
        // A read of zero bytes marks the end of the stream. Shorter reads are normal and only add
        // their own length.
        if (*n == 0) break;
        bytes += static_cast<double>(*n);
      }
      out.rest->Close();
    }
    out.Finish();
    // The second reading waits until the stream is drained and the response finished, so the
    // growth covers the whole export. A later export could reuse memory already counted in the
    // peak and would show too little.
    if (!env.measured) {
      env.peak_after = PeakMiB();
      env.measured = true;
    }
  }
  state.counters["MiB"] = bytes / 1024 / 1024;
  // Later repetitions report the same stored growth, so its aggregates all rest on that one
  // export.
  state.counters["peak_growth_MiB"] = env.peak_after - env.peak_before;
}

void BM_Copy(benchmark::State& state) {
  auto& env = TheEnv();
  double bytes = 0;
  for (auto _ : state) {
    PGresult* r = PQexec(env.raw, env.copy_sql.c_str());
    // This status only says that the server has begun to send. The rows themselves come through
    // PQgetCopyData.
    if (PQresultStatus(r) != PGRES_COPY_OUT) {
      PQclear(r);
      return state.SkipWithError(PQerrorMessage(env.raw));
    }
    PQclear(r);
    bytes = 0;
    char* line = nullptr;
    int n = 0;
    // The zero makes each call wait for a complete row. libpq allocates every row it hands out, so
    // each is released before the next call overwrites the pointer.
    while ((n = PQgetCopyData(env.raw, &line, 0)) > 0) {
      bytes += n;
      PQfreemem(line);
    }
    // Results must be read until null before the connection is idle again and can take the next
    // repetition's statement.
    for (PGresult* end; (end = PQgetResult(env.raw)) != nullptr;) PQclear(end);
  }
  state.counters["MiB"] = bytes / 1024 / 1024;
}

// Wall time is used because PostgreSQL works in its own process, and this process's CPU time would
// leave that work out.
#define PM_EXPORT_BENCH(fn)           \
  BENCHMARK(fn)                       \
      ->Unit(benchmark::kMillisecond) \
      ->Iterations(1)                 \
      ->Repetitions(5)                \
      ->ReportAggregatesOnly()        \
      ->UseRealTime()
PM_EXPORT_BENCH(BM_Export);
PM_EXPORT_BENCH(BM_Copy);
PM_EXPORT_BENCH(BM_Export);
PM_EXPORT_BENCH(BM_Copy);

}  // namespace

BENCHMARK_MAIN();
