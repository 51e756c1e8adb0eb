// The configuration push of 1,000 Q37 servers holding 10,000 generated
// rules (2 tasks each; 2,000 rule names, so rules merge across servers),
// beside the floor: the same rows read with one raw libpq query per table
// and the same XML bytes deflated with zlib, nothing else. The push runs
// its real steps with no diffusion flow, so no command is started; the
// counters split its time into generation, archives (Deflate and write),
// and Deflate alone (the packages zipped again in memory, outside the
// push's time).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <libpq-fe.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "db/database.h"
#include "model/des_key.h"
#include "model/tables.h"
#include "push/push.h"
#include "tests/support/pg.h"

namespace {

using namespace pm;
using Clock = std::chrono::steady_clock;

constexpr int kServers = 1000;
constexpr int kRules = 10000;

const char* const kSetup[] = {
    "insert into sites (id, name, int_ptp, ext_ptp, has_http_proxy, http_proxy, autosync) "
    "select s, 'site' || s, true, true, false, '', false from generate_series(1, 100) s",
    "insert into partners (id, site_id, type, is_client, is_server, description, hostid, "
    "hostidssl, ip, "
    "password, port_q37, port_q37_ssl) select p, (p - 1) / 10 + 1, 'q37', false, true, '', 'srv' "
    "|| p, "
    "'srv' || p || '-ssl', '10.0.' || (p / 250) || '.' || (p % 250), '0a1b2c3d4e5f6789', 6666, "
    "6667 "
    "from generate_series(1, 1000) p",
    "insert into partners (id, site_id, type, is_client, is_server, description, hostid, "
    "hostidssl, ip, password) "
    "values (1001, 1, 'q37', true, false, '', 'pm', 'pm-ssl', '10.9.9.9', '0a1b2c3d4e5f6789')",
    "insert into rules (id, name, step_id, flow_id, origin_id, destination_id, \"order\", mode) "
    "select k, 'rule' || (k % 2000), 0, 0, k % 1000 + 1, (k * 7 + 3) % 1000 + 1, 1, "
    "case when k % 2 = 0 then 'send' else 'receive' end from generate_series(1, 10000) k",
    "insert into tasks (rule_id, \"when\", \"where\", \"order\", type, path, delay) "
    "select k, 'pretask', 'sender', 1, 'COPY', '/data/in/' || k, 0 from generate_series(1, 10000) "
    "k "
    "union all select k, 'posttask', 'receiver', 1, 'EXEC', '/opt/bin/after.sh ' || k, 5 "
    "from generate_series(1, 10000) k",
};

struct Env {
  db::TableMap* map = nullptr;
  testing::PgParams params;
  conf::GlobalConfig config;
};

Env& TheEnv() {
  static Env env = [] {
    auto fail = [](const std::string& what) {
      std::cerr << what << "\n";
      std::exit(1);
    };
    Env e;
    auto params = testing::FreshDatabase("push_bench");
    if (!params.ok()) fail(params.error().message());
    e.params = *params;
    auto m = db::InitDb({"postgres", *params, false}, model::RegisterTables);
    if (!m.ok()) fail(m.error().message());
    e.map = *m;
    for (const auto& [name, stmt] : e.map->CreateStatements()) {
      if (auto r = e.map->Exec(stmt); !r.ok()) fail(r.error().message());
    }
    for (const char* sql : kSetup) {
      if (auto r = e.map->Exec(sql); !r.ok()) fail(std::string(sql) + ": " + r.error().message());
    }
    const char* tmp = std::getenv("PM_TEST_TMPDIR");
    const std::string out = fmt::format("{}/push-bench-{}", tmp ? tmp : "/tmp", ::getpid());
    ::mkdir(out.c_str(), 0755);
    auto& q = e.config.Q37Conf;
    q.DesKey = testing::WriteDesKeyFile("push-bench");
    model::SetDesKeyPath(q.DesKey);
    q.OutDir = out;
    q.Q37Cmd = "/bin/true";
    q.DiffusionRule = "déploiement_config";
    q.ClientName = "pm";
    // The log lines cost what a destination costs; none is kept here.
    logging::GetLogger("push").SetBackend({std::make_shared<logging::NoopBackend>()});
    return e;
  }();
  return env;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The push as Run does it, each step timed.
void BM_Push(benchmark::State& state) {
  Env& env = TheEnv();
  push::SpawnRunner runner;
  double generate = 0, archives = 0, deflate = 0, total = 0;
  std::size_t packages = 0, xml_bytes = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto tx = env.map->Begin();
    if (!tx.ok()) return state.SkipWithError(tx.error().message().c_str());
    push::Context ctx{
        env.config, logging::GetLogger("push"),     **tx,  utils::Time::Now().Stamp14(),
        {},         utils::SystemClock::Instance(), runner};
    if (auto s = push::MakeXML(ctx); !s.ok())
      return state.SkipWithError(s.error().message().c_str());
    if (auto s = push::addFilewatcherConf(ctx); !s.ok())
      return state.SkipWithError(s.error().message().c_str());
    const auto t1 = Clock::now();
    if (auto s = push::writePackages(ctx); !s.ok())
      return state.SkipWithError(s.error().message().c_str());
    const auto t2 = Clock::now();
    if (auto s = push::SendConf(ctx); !s.ok())
      return state.SkipWithError(s.error().message().c_str());
    (void)(*tx)->Commit();
    const auto t3 = Clock::now();
    // The archives' share that is zip building and Deflate alone, without
    // the file writes: the same packages zipped again in memory.
    state.PauseTiming();
    const auto z0 = Clock::now();
    for (const auto& p : ctx.Packages) benchmark::DoNotOptimize(p.Write());
    deflate += Seconds(Clock::now() - z0);
    state.ResumeTiming();
    generate += Seconds(t1 - t0);
    archives += Seconds(t2 - t1);
    total += Seconds(t3 - t0);
    packages = ctx.Packages.size();
    xml_bytes = 0;
    for (const auto& p : ctx.Packages) {
      for (const auto& [name, content] : p.files) xml_bytes += content.size();
    }
  }
  state.counters["packages"] = static_cast<double>(packages);
  state.counters["xml_MB"] = static_cast<double>(xml_bytes) / 1e6;
  state.counters["generate_s"] = benchmark::Counter(generate, benchmark::Counter::kAvgIterations);
  state.counters["archives_s"] = benchmark::Counter(archives, benchmark::Counter::kAvgIterations);
  state.counters["deflate_s"] = benchmark::Counter(deflate, benchmark::Counter::kAvgIterations);
  state.counters["archive_share"] = total > 0 ? archives / total : 0;
  state.counters["deflate_share"] = total > 0 ? deflate / total : 0;
}

// The floor: the three tables read raw, and as many XML bytes deflated as
// the push writes (one zlib stream per server, default level).
void BM_RawFloor(benchmark::State& state) {
  Env& env = TheEnv();
  PGconn* c = testing::ConnectRaw(env.params);
  if (PQstatus(c) != CONNECTION_OK) return state.SkipWithError(PQerrorMessage(c));
  // A stand-in document of the push's size: the rows' own text, repeated.
  std::string doc;
  double read = 0, deflate = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    std::size_t bytes = 0;
    for (const char* sql :
         {"SELECT * FROM rules", "SELECT * FROM tasks ORDER BY rule_id, \"order\"",
          "SELECT * FROM partners"}) {
      PGresult* r = PQexec(c, sql);
      for (int i = 0; i < PQntuples(r); ++i) {
        for (int j = 0; j < PQnfields(r); ++j)
          bytes += static_cast<std::size_t>(PQgetlength(r, i, j));
      }
      PQclear(r);
    }
    const auto t1 = Clock::now();
    // The push writes about 26 times the rows' bytes as XML (measured by
    // BM_Push's xml_MB); deflate that much, one stream per server.
    const std::size_t per_server = bytes * 26 / kServers;
    if (doc.size() != per_server) {
      doc.clear();
      while (doc.size() < per_server)
        doc += "<entry><hostid>srv" + std::to_string(doc.size()) + "</hostid></entry>\n";
      doc.resize(per_server);
    }
    std::string out(compressBound(doc.size()), '\0');
    for (int s = 0; s < kServers; ++s) {
      uLongf n = out.size();
      compress2(reinterpret_cast<Bytef*>(out.data()), &n,
                reinterpret_cast<const Bytef*>(doc.data()), doc.size(), Z_DEFAULT_COMPRESSION);
      benchmark::DoNotOptimize(n);
    }
    const auto t2 = Clock::now();
    read += Seconds(t1 - t0);
    deflate += Seconds(t2 - t1);
  }
  PQfinish(c);
  state.counters["read_s"] = benchmark::Counter(read, benchmark::Counter::kAvgIterations);
  state.counters["deflate_s"] = benchmark::Counter(deflate, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_Push)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RawFloor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Push)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
