// Reruns of the reference inventory import over 100,000 rows (100 sites;
// servers, gateways and clients) beside the set-based UPDATE ... FROM that
// writes the same columns of the same partners in one statement.
// PM_SYNC_BENCH_ROWS sets another row count.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "db/table_map.h"
#include "model/des_key.h"
#include "model/tables.h"
#include "sync/sync.h"
#include "tests/support/pg.h"
#include "tests/support/raw_pg.h"

namespace {

using namespace pm;

constexpr const char* kSuffix = "_bench";

int Rows() {
  const char* v = std::getenv("PM_SYNC_BENCH_ROWS");
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : 100'000;
}

// What the import writes of each partner, from the inventory, as one
// statement (all but the password, which needs the DES key): the same
// values, so that a rerun after it finds nothing to change.
constexpr const char* kUpdateFrom =
    "UPDATE partners p SET hostidssl = r.tiers_id_ssl, site_id = s.id, ip = r.ip_address, "
    "type = CASE WHEN r.type = 'gwftp' THEN 'gwftp' ELSE 'q37' END, is_client = true, "
    "is_server = r.type IN ('server', 'gwftp'), "
    "port_q37 = CASE WHEN r.type IN ('server', 'gwftp') THEN r.port_q37 ELSE 0 END, "
    "port_q37_ssl = CASE WHEN r.type IN ('server', 'gwftp') THEN r.port_q37_ssl ELSE 0 END, "
    "port_q37_monitoring = CASE WHEN r.type IN ('server', 'gwftp') THEN r.port_q37_monitoring "
    "ELSE 0 END, "
    "port_q37_admin = CASE WHEN r.type IN ('server', 'gwftp') THEN r.port_q37_admin ELSE 0 END, "
    "port_q37_rest = CASE WHEN r.type IN ('server', 'gwftp') THEN r.port_q37_rest ELSE 0 END, "
    "port_gwftp = CASE WHEN r.type = 'gwftp' THEN r.port_gwftp ELSE 0 END, "
    "port_gwftp_monitoring = CASE WHEN r.type = 'gwftp' THEN r.port_gwftp_monitoring ELSE 0 END, "
    "port_gwftp_admin = CASE WHEN r.type = 'gwftp' THEN r.port_gwftp_admin ELSE 0 END, "
    "port_gwftp_passive_min = CASE WHEN r.type = 'gwftp' THEN r.port_gwftp_passive_min ELSE 0 "
    "END, "
    "port_gwftp_passive_max = CASE WHEN r.type = 'gwftp' THEN r.port_gwftp_passive_max ELSE 0 "
    "END, "
    "additional_data = (p.additional_data::jsonb || jsonb_build_object('env', r.env, 'appName', "
    "r.app_name, 'idApp', r.id_app, 'hostName', r.host_name))::json, autosync = true "
    "FROM ref_instances r JOIN sites s ON s.name = r.site_name WHERE p.hostid = r.tiers_id";

struct Env {
  db::TableMap* map = nullptr;
  pg_conn* raw = nullptr;
  std::string key;
};

Env& TheEnv() {
  static Env* env = [] {
    auto* e = new Env;
    auto params = testing::FreshDatabase("bench_sync");
    if (!params.ok()) {
      std::cerr << params.error().message() << "\n";
      std::exit(1);
    }
    auto m = db::InitDb({"postgres", *params, false}, model::RegisterTables);
    if (!m.ok()) {
      std::cerr << m.error().message() << "\n";
      std::exit(1);
    }
    e->map = *m;
    e->raw = testing::ConnectRaw(*params);
    e->key = testing::WriteDesKeyFile("sync_bench");
    model::SetDesKeyPath(e->key);
    const int rows = Rows();
    testing::MustLoadSchema(e->raw, *e->map, "");
    // Imported in slices of 4,000 new rows: the uniqueness checks of the
    // partners an import creates each hold two advisory locks until its
    // transaction ends, and the lock table of a default server holds about
    // 13,000. A slice's import only compares the rows imported before.
    constexpr int kSlice = 4'000;
    const auto start = std::chrono::steady_clock::now();
    for (int first = 1; first <= rows; first += kSlice) {
      testing::MustRawExec(
          e->raw,
          "INSERT INTO ref_instances (app_name, id_app, env, tiers_id, tiers_id_ssl, host_name, "
          "ip_address, site_name, type, port_q37, port_q37_ssl, port_q37_monitoring, "
          "port_q37_admin, port_q37_rest, port_gwftp, port_gwftp_monitoring, port_gwftp_admin, "
          "port_gwftp_passive_min, port_gwftp_passive_max) "
          "SELECT 'app' || i, 'id' || i, 'prod', 'T' || i, 'T' || i || 's', 'host' || i, "
          "'10.' || (i / 65536) || '.' || (i / 256 % 256) || '.' || (i % 256), "
          "'site' || (i % 100), "
          "CASE WHEN i % 10 = 0 THEN 'gwftp' WHEN i % 3 = 0 THEN 'client' ELSE 'server' END, "
          "6666, 6667, 8066, 8067, 8088, 6621, 8068, 8069, 30000, 40000 "
          "FROM generate_series(" +
              std::to_string(first) + ", " + std::to_string(std::min(rows, first + kSlice - 1)) +
              ") i");
      std::ostringstream progress;
      auto s = sync::Import(*e->map, {e->key, kSuffix}, progress);
      if (!s.ok()) {
        std::cerr << s.error().message() << "\n";
        std::exit(1);
      }
    }
    std::cerr << "imported " << rows << " rows in "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
              << " s\n";
    testing::MustRawExec(e->raw, "VACUUM ANALYZE partners");
    testing::MustRawExec(e->raw, "VACUUM ANALYZE sites");
    return e;
  }();
  return *env;
}

// The set-based floor: every partner's import columns written by one
// UPDATE ... FROM in one transaction (its dead rows vacuumed outside the
// timing).
void BM_UpdateFrom(benchmark::State& state) {
  Env& env = TheEnv();
  for (auto _ : state) {
    testing::MustRawExec(env.raw, std::string("BEGIN; ") + kUpdateFrom + "; COMMIT");
    state.PauseTiming();
    testing::MustRawExec(env.raw, "VACUUM partners");
    state.ResumeTiming();
  }
  state.counters["rows"] = Rows();
}

// A rerun that finds no row changed (argument 0), so compares each partner
// and site with the stored one and writes nothing, or one row in a hundred
// changed (1: a new address), so writes that many partners.
void BM_Rerun(benchmark::State& state) {
  Env& env = TheEnv();
  int round = 0;
  for (auto _ : state) {
    if (state.range(0) == 1) {
      state.PauseTiming();
      testing::MustRawExec(env.raw, "UPDATE ref_instances SET ip_address = 'moved" +
                                        std::to_string(++round) +
                                        "-' || tiers_id WHERE tiers_id LIKE '%00'");
      state.ResumeTiming();
    }
    std::ostringstream progress;
    auto s = sync::Import(*env.map, {env.key, kSuffix}, progress);
    if (!s.ok()) {
      state.SkipWithError(s.error().message().c_str());
      return;
    }
  }
  state.counters["rows"] = Rows();
}

// Each side runs first once.
BENCHMARK(BM_UpdateFrom)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Rerun)
    ->ArgName("changed_percent")
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_Rerun)
    ->ArgName("changed_percent")
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_UpdateFrom)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Rerun)
    ->ArgName("changed_percent")
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
