// The history import of one managed server from the fake server
// (tests/fake_q37): PM_BENCH_TRANSFERS done transfers (default 20,000)
// imported in pages of 10, beside the raw floor of the same pages asked
// through the pager with nothing merged; the latency of a live list's merge
// (10 reports of the server's transfers, a transaction of its own) alone and
// during the import; and the steady cost of an import whose window an
// interrupted transfer holds 29 days back over PM_BENCH_HELD done transfers
// (default 20,000) that are all stored already.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "db/table_map.h"
#include "jobs/background/history.h"
#include "logging/logging.h"
#include "model/partner.h"
#include "model/setup_db.h"
#include "model/tables.h"
#include "model/transfer_log.h"
#include "q37/rest/client.h"
#include "q37/rest/pool.h"
#include "q37/rest/transfers.h"
#include "tests/fake_q37/fake_q37.h"
#include "tests/support/pg.h"
#include "tests/support/raw_pg.h"

namespace {

using namespace pm;
using Clock = std::chrono::steady_clock;

// An unset variable gives the fallback, but a set one is clamped to at least 1: "0" or "abc",
// which atoi reads as 0, yields 1. The random pick in LiveLists relies on this minimum.
int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::max(1, std::atoi(v)) : fallback;
}

// Takes a status or a result alike, since it uses just ok() and error(). A failed step ends the
// process, so no figures are reported for a run that broke halfway.
template <class R>
void Must(const R& s, const std::string& what) {
  if (!s.ok()) {
    std::cerr << what << ": " << s.error().message() << "\n";
    std::exit(1);
  }
}

struct Env {
  std::unique_ptr<db::TableMap> map;
  testing::FakeQ37* fake = nullptr;
  int port = 0;
};

// Built once, on the first call, and kept until the process ends. Both the benchmark thread and
// the live thread reach the database through it.
Env& TheEnv() {
  static Env* env = [] {
    auto* e = new Env;
    Must(q37::rest::GlobalInit(), "curl");
    e->fake = &testing::FakeQ37::Shared();
    e->port = e->fake->AddServer("S");
    const std::string key = e->fake->WriteFile("history.key", "history bench key");
    // The user, password and key path given to the fake must match the client configuration set
    // next.
    e->fake->SetAuth(key, {{"console", "pw"}});
    q37::rest::ClientPool().SetDefaultConfig({.User = "console",
                                              .Password = "pw",
                                              .Timeout = std::chrono::seconds(30),
                                              .SigningKey = key,
                                              .RootCA = e->fake->CaFile()});

    auto params = testing::FreshDatabase("bench_history");
    Must(params, "database");
    e->map = std::make_unique<db::TableMap>(std::make_unique<db::Pool>(*params), false);
    model::RegisterTables(*e->map);
    auto seed = model::SetupDb("UTC", "secret");
    Must(seed, "set-up script");
    pg_conn* raw = testing::ConnectRaw(*params);
    testing::MustLoadSchema(raw, *e->map, *seed);
    PQfinish(raw);
    Must(e->map->Exec("INSERT INTO sites (id, name) VALUES (1, 'site1')"), "site");
    // S carries the fake server's port, so an import from it reaches the fake; B just has to exist
    // as the other end of the transfers.
    Must(e->map->Exec("INSERT INTO partners (id, hostid, type, is_client, is_server, description, "
                      "password, ip, "
                      "port_q37_rest, site_id) VALUES (1, 'S', 'q37', true, true, '', '', "
                      "'127.0.0.1', $1, 1), "
                      "(2, 'B', 'q37', true, true, '', '', 'b', 8088, 1)",
                      e->port),
         "partners");
    return e;
  }();
  return *env;
}

// `n` done transfers of S to B, one second apart, the newest an hour ago;
// `held` adds an interrupted one 29 days back.
nlohmann::json Transfers(int n, bool held = false) {
  // One reading of the clock serves the whole list, so the gaps between transfers are exact.
  const std::int64_t now = utils::Time::Now().UnixMilli();
  nlohmann::json list = nlohmann::json::array();
  for (int i = 0; i < n; ++i) {
    // Transfer 0 starts 3,600,000 ms ago and transfer 19,999 another 19,999 s earlier, so the
    // default list spans about 5.6 hours. The 64-bit factor keeps i * 1000 from overflowing an int
    // for large counts.
    const std::int64_t start = now - 3'600'000 - std::int64_t{i} * 1000;
    list.push_back({{"SPECIALID", i + 1},
                    {"Requester", "S"},
                    {"Requested", "B"},
                    {"IDRULE", "rSB"},
                    {"OriginalName", fmt::format("/out/file{}.dat", i)},
                    {"OriginalSize", 1000},
                    {"ModeTrans", 1},
                    {"StartTrans", start},
                    {"StopTrans", start + 500},
                    {"UPDATEDINFO", 6}});
  }
  if (held) {
    // 29 days are 2,505,600,000 ms, more than a 32-bit int holds, hence the 64-bit first factor.
    // The start stays inside the 720 hours, or 30 days, that Import passes.
    const std::int64_t start = now - std::int64_t{29} * 24 * 3'600'000;
    // The id n + 1 follows the done transfers' 1 to n, so it collides with none of them.
    list.push_back({{"SPECIALID", n + 1},
                    {"Requester", "S"},
                    {"Requested", "B"},
                    {"IDRULE", "rSB"},
                    {"OriginalName", "/out/held.dat"},
                    {"OriginalSize", 1000},
                    {"ModeTrans", 1},
                    {"StartTrans", start},
                    {"StopTrans", start + 500},
                    {"UPDATEDINFO", 2}});
  }
  return list;
}

// Reads the row afresh on each call, so an import works with the current last_log_sync and not
// with one from before a Reset.
model::Partner Server() {
  model::Partner s;
  Must(TheEnv().map->SelectOne(s, "SELECT * FROM partners WHERE hostid='S'"), "server");
  return s;
}

// Runs one import in one transaction. An error from Begin or from the import returns before Commit
// is reached. The partner row is read through the table map, outside this transaction.
utils::Status Import() {
  auto& env = TheEnv();
  auto tx = env.map->Begin();
  if (!tx.ok()) return tx.error();
  const std::string id = "bench";
  jobs::JobContext ctx{logging::GetLogger("jobs"), id, **tx, utils::SystemClock::Instance()};
  PM_TRY(jobs::background::ImportServerHistory(ctx, Server(), std::chrono::hours(720)));
  return (*tx)->Commit();
}

struct Latency {
  std::vector<double> ms;
  // Sorts the samples in place, so their time order is lost and the method can't be const. With
  // 200 samples, 0.5 picks index 100, 0.99 picks 198, and 1.0 gives 200, which is clamped to 199,
  // the maximum. No samples give 0.
  double Quantile(double q) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1,
                       static_cast<std::size_t>(q * static_cast<double>(ms.size())))];
  }
};

// Live lists of 10 of the server's transfers, one after the other.
Latency LiveLists(const std::atomic<bool>& stop, const nlohmann::json& transfers, int count = -1) {
  // The fixed seed makes each call draw the same sequence, so the lists merged alone and during
  // the import are comparable.
  std::mt19937 rng(7);
  // The range includes both ends and needs a non-empty list: with size 0 the upper bound would
  // wrap around.
  std::uniform_int_distribution<std::size_t> pick(0, transfers.size() - 1);
  Latency l;
  // A negative count runs until stop is set. The flag is read between merges, so one already begun
  // is finished and recorded.
  for (int i = 0; !stop && (count < 0 || i < count); ++i) {
    std::vector<q37::rest::Transfer> reports;
    // Picks are independent, so the same transfer can occur twice in one list.
    for (int k = 0; k < 10; ++k) {
      const auto infos =
          q37::rest::DecodeTransferInfos(nlohmann::ordered_json::array({transfers[pick(rng)]}));
      Must(infos, "decode");
      reports.push_back(q37::rest::ToTransfer(infos->front()));
    }
    // The clock starts after decoding and stops before the pause, leaving the merge and its
    // transaction alone in the sample.
    const auto t0 = Clock::now();
    Must(model::SaveTransferLogsInTransaction(*TheEnv().map, reports, "S"), "live merge");
    l.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return l;
}

void Report(benchmark::State& state, const std::string& name, Latency& l) {
  state.counters[name + "_p50_ms"] = l.Quantile(0.5);
  state.counters[name + "_p99_ms"] = l.Quantile(0.99);
  state.counters[name + "_max_ms"] = l.Quantile(1.0);
}

// Puts the server back to never synced: no stored transfers, no sync mark on either partner, and
// the fake serving the given list.
void Reset(const nlohmann::json& transfers) {
  auto& env = TheEnv();
  Must(env.map->Exec("DELETE FROM transfer_log"), "clear");
  Must(env.map->Exec("UPDATE partners SET last_log_sync = NULL"), "clear");
  env.fake->SetTransfers("S", transfers);
}

void BM_ImportFromTheFake(benchmark::State& state) {
  const int n = EnvInt("PM_BENCH_TRANSFERS", 20'000);
  const auto transfers = Transfers(n);
  for (auto _ : state) {
    state.PauseTiming();
    Reset(transfers);
    std::atomic<bool> stop{false};
    // The flag stays false here, so the count of 200 ends the run.
    Latency alone = LiveLists(stop, transfers, 200);
    // The merges just measured stored rows; without this the import would find part of its
    // transfers already there.
    Must(TheEnv().map->Exec("DELETE FROM transfer_log"), "clear");
    state.ResumeTiming();

    std::atomic<bool> done{false};
    Latency during;
    // The live thread writes `during`, which is read only after join() below.
    std::thread live([&] { during = LiveLists(done, transfers); });
    const auto t0 = Clock::now();
    Must(Import(), "import");
    // Taken before the live thread is stopped, so waiting for its last merge doesn't count here,
    // though it does count in the benchmark's own time.
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    done = true;
    live.join();

    state.PauseTiming();
    std::int64_t stored = 0;
    Must(TheEnv().map->SelectOne(stored, "SELECT count(*) FROM transfer_log"), "count");
    state.counters["transfers"] = n;
    state.counters["stored"] = static_cast<double>(stored);
    // Only the import's transfers count, not the live merges: 20,000 in 40 s would give 500.
    state.counters["merges_per_s"] = n / seconds;
    Report(state, "live_alone", alone);
    Report(state, "live_during", during);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ImportFromTheFake)->Iterations(1)->Unit(benchmark::kMillisecond);

// The floor: the same pages through the pager, nothing merged.
void BM_RawListPages(benchmark::State& state) {
  const int n = EnvInt("PM_BENCH_TRANSFERS", 20'000);
  const auto transfers = Transfers(n);
  for (auto _ : state) {
    state.PauseTiming();
    Reset(transfers);
    auto client = q37::rest::ClientPool().Get(fmt::format("https://127.0.0.1:{}", TheEnv().port));
    Must(client, "client");
    state.ResumeTiming();
    q37::rest::ListTransferRequest filter;
    // The same page size constant as the import's keeps the two benchmarks comparable.
    filter.Limit = jobs::background::kHistoryPageSize;
    filter.AllStatus = true;
    filter.StartAfter = utils::Time();
    filter.StartBefore = utils::Time::Now();
    q37::rest::TransferPager pager((*client)->Transfers(), filter, logging::GetLogger("jobs"));
    // The loop ends on the first empty page, so the time includes the request, if any, that finds
    // the end.
    const auto t0 = Clock::now();
    std::size_t got = 0;
    for (;;) {
      auto page = pager.Next();
      Must(page, "page");
      if (page->empty()) break;
      got += page->size();
    }
    state.counters["transfers_per_s"] =
        static_cast<double>(got) / std::chrono::duration<double>(Clock::now() - t0).count();
  }
}
BENCHMARK(BM_RawListPages)->Iterations(1)->Unit(benchmark::kMillisecond);

// An interrupted transfer 29 days back holds the window: every import asks
// again for every done transfer since then, all stored already.
void BM_ImportHeldWindow(benchmark::State& state) {
  const int n = EnvInt("PM_BENCH_HELD", 20'000);
  const auto transfers = Transfers(n, true);
  Reset(transfers);
  // Stores everything before the loop, so the timed import meets only known transfers.
  Must(Import(), "first import");
  for (auto _ : state) {
    const auto t0 = Clock::now();
    Must(Import(), "import");
    state.counters["import_s"] = std::chrono::duration<double>(Clock::now() - t0).count();
  }
  // Counts the done transfers only; the held one comes on top.
  state.counters["done_transfers"] = n;
}
BENCHMARK(BM_ImportHeldWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
