// The batch merge of reported transfers beside the minimal raw SQL that
// does the same writes: per transfer the row lookup FOR UPDATE, then the
// INSERT (with the FTP legs a done hop feeds) or the UPDATE of the end's
// transfer id, sent through libpq both as unnamed statements (extended
// protocol, parsed each time) and as statements prepared once per
// connection. The schema and indexes are the set-up script's, over
// PM_BENCH_ROWS stored transfers (default 1,000,000) of 10,000 rules.
//
// Each round merges PM_BENCH_MERGES new transfers (default 5,000) per
// side: first the origins' reports (80 % done, 20 % in error; a sixth of
// the done hops feed an FTP server), then the destinations' reports of the
// same transfers (rows found and updated). Batches of 50 from one server,
// one transaction each, on 1 or 8 connections. The sides take turns at
// running first; the figures are the best and the median of 3 rounds.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/table_map.h"
#include "model/setup_db.h"
#include "model/tables.h"
#include "model/transfer_log.h"
#include "q37/rest/transfers.h"
#include "tests/support/pg.h"
#include "tests/support/raw_pg.h"

namespace {

using namespace pm;
using Clock = std::chrono::steady_clock;

// NetworkSql writes these sizes out as literal ranges (0 to 99, 0 to 19, 0 to 2499), so a change
// here needs the same change there. Each server is the origin of 2,500 / 100 = 25 flows.
constexpr int kServers = 100, kFtpServers = 20, kFlows = 2'500, kBatch = 50;
constexpr int kRounds = 3;

// The fallback applies only when the variable is unset; a set value below 1, or one that is no
// number, counts as 1.
int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::max(1, std::atoi(v)) : fallback;
}

// The network: server i is partner i+1 (host id "S<i>"), FTP server i is
// partner 1001+i ("F<i>"). Flow k (id 1+k) has three send rules from
// S(k%100) to S(k%100+1+j) (rule ids 1+4k+j, names "r<k>-<j>"); an even
// flow's fourth rule is a no-op from the first rule's destination into
// F(k%20), an odd flow's a fourth send rule.
std::string NetworkSql() {
  // Flow k = 2, for example, has rules 9, 10 and 11 from S2 to S3, S4 and S5, and rule 12, "r2-3",
  // from S3 into F2. RawClient recomputes these ids and names instead of looking them up, so the
  // formulas must agree.
  std::string sql =
      "INSERT INTO partners (id, type, is_client, is_server, hostid, hostidssl, ip, "
      "additional_data) SELECT 1 + i, 'q37', true, true, 'S' || i, 'S' || i || '-ssl', "
      "'s' || i || '.example', json_build_object('appName', 'app' || i) FROM "
      "generate_series(0, 99) i;\n"
      "INSERT INTO partners (id, type, is_client, is_server, hostid, hostidssl, ip, "
      "additional_data) SELECT 1001 + i, 'ftp', false, true, 'F' || i, 'F' || i || '-ssl', "
      "'f' || i || '.example', json_build_object('appName', 'ftp' || i) FROM "
      "generate_series(0, 19) i;\n"
      "INSERT INTO flows (id, name) SELECT 1 + k, 'flow' || k FROM generate_series(0, 2499) k;\n"
      "INSERT INTO rules (id, name, flow_id, origin_id, destination_id, mode) SELECT 1 + 4 * k + "
      "j, 'r' || k || '-' || j, 1 + k, 1 + k % 100, 1 + (k % 100 + 1 + j) % 100, 'send' FROM "
      "generate_series(0, 2499) k, generate_series(0, 2) j;\n"
      "INSERT INTO rules (id, name, flow_id, origin_id, destination_id, mode) SELECT 4 + 4 * k, "
      "'r' || k || '-3', 1 + k, CASE WHEN k % 2 = 0 THEN 1 + (k % 100 + 1) % 100 ELSE 1 + k % "
      "100 END, CASE WHEN k % 2 = 0 THEN 1001 + k % 20 ELSE 1 + (k % 100 + 5) % 100 END, CASE "
      "WHEN k % 2 = 0 THEN 'noop' ELSE 'send' END FROM generate_series(0, 2499) k;\n"
      "SELECT setval('rules_id_seq', 10000);\n";
  // The ids above are given explicitly and do not move the sequence. The last rule has id 4 + 4 *
  // 2499 = 10,000, so after the setval the next generated id is 10,001.
  return sql;
}

// `rows` stored transfers over the 10,000 rules, two seconds apart, done
// or in error, both ends' ids known.
std::string HistorySql(int rows) {
  // The doubled braces are fmt's escape for a literal {}; the single pair takes the row count. Row
  // g belongs to rule 1 + g % 10000, and its transfer ids are g itself. The closing ANALYZE gives
  // the planner statistics for the loaded tables.
  return fmt::format(
      "INSERT INTO transfer_log (flow_id, filename, fileinfo, rulename, transfer_mode, flowname, "
      "origin_id, origin_hostid, origin_app, destination_id, destination_hostid, destination_app, "
      "starttime, endtime, duration, size, speed, status, statusinfo, origin_transfer_id, "
      "destination_transfer_id, updated, hidden) "
      "SELECT r.flow_id, '/out/hist-' || g || '.dat', '{{}}', r.name, 'send', f.name, "
      "r.origin_id, po.hostid, po.additional_data->>'appName', r.destination_id, pd.hostid, "
      "pd.additional_data->>'appName', now() - g * interval '2 seconds', now() - g * interval '2 "
      "seconds' + interval '1 second', 1000000000, 1000, 1000, CASE WHEN g % 5 = 0 THEN 4 ELSE 6 "
      "END, '', g, g, false, false "
      "FROM generate_series(1, {}) g JOIN rules r ON r.id = 1 + g % 10000 JOIN flows f ON f.id = "
      "r.flow_id JOIN partners po ON po.id = r.origin_id JOIN partners pd ON pd.id = "
      "r.destination_id;\n"
      "ANALYZE;\n",
      rows);
}

struct Env {
  std::unique_ptr<db::TableMap> map;
  testing::PgParams params;
};

// Built on the first call and kept until the process ends. The tables are registered before the
// schema is loaded, since the loader works from the map, and the network is inserted before the
// history, which joins its rules, flows and partners.
Env& TheEnv() {
  static Env* env = [] {
    auto* e = new Env;
    auto params = testing::FreshDatabase("bench_transfer_log");
    if (!params.ok()) {
      std::cerr << params.error().message() << "\n";
      std::exit(1);
    }
    e->params = *params;
    e->map = std::make_unique<db::TableMap>(std::make_unique<db::Pool>(*params), false);
    model::RegisterTables(*e->map);
    auto seed = model::SetupDb("UTC", "secret");
    if (!seed.ok()) {
      std::cerr << seed.error().message() << "\n";
      std::exit(1);
    }
    pg_conn* raw = testing::ConnectRaw(*params);
    testing::MustLoadSchema(raw, *e->map, *seed);
    const auto t0 = Clock::now();
    testing::MustRawExec(raw, NetworkSql() + HistorySql(EnvInt("PM_BENCH_ROWS", 1'000'000)));
    std::fprintf(stderr, "stored transfers loaded in %.1f s\n",
                 std::chrono::duration<double>(Clock::now() - t0).count());
    // This connection served only for loading; each RawClient opens its own.
    PQfinish(raw);
    return e;
  }();
  return *env;
}

// One batch: the transfers one server reports, all of one rule j of its
// flows, so that the destination's batch has one reporter too.
struct Batch {
  int server = 0;  // the origin
  int rule = 0;    // j
  std::vector<q37::rest::Transfer> transfers;
  // The host ids of the two ends. The origin reports in phase 0 and the destination in phase 1.
  std::string origin, destination;
  bool legs = false;  // its done hops feed an FTP server
  int ftp = 0;
};

// Rounds up to whole batches: 5,000 merges make 100 batches, 5,001 make 101. The tag goes into the
// file names, so transfers made for different tags do not match each other's rows.
std::vector<Batch> MakeBatches(const std::string& tag, int merges) {
  std::vector<Batch> out;
  const std::int64_t start = utils::Time::Now().UnixMilli() - 3'600'000;
  // The tag's hash picks one of a thousand ranges of a million ids, from 1,000,000,000 up. Two
  // tags may share a range, but their file names still differ.
  std::int64_t id =
      1'000'000'000 + static_cast<std::int64_t>(std::hash<std::string>{}(tag) % 1000) * 1'000'000;
  for (int b = 0; b * kBatch < merges; ++b) {
    Batch batch;
    batch.server = b % kServers;
    // Batches 0 to 99 use rule 0 of each server in turn, batches 100 to 199 rule 1, and so on.
    batch.rule = (b / kServers) % 3;
    batch.origin = "S" + std::to_string(batch.server);
    // Must give the destination that NetworkSql gave the rule. It wraps at the end: server 99 with
    // rule 0 sends to S0.
    batch.destination = "S" + std::to_string((batch.server + 1 + batch.rule) % kServers);
    // Flow and server numbers are both even or both odd, as they differ by a multiple of 100. Only
    // even flows have the no-op rule, and it starts at the destination of rule 0.
    batch.legs = batch.rule == 0 && batch.server % 2 == 0;
    for (int i = 0; i < kBatch; ++i) {
      // Steps through the 25 flows of this origin, so a batch of 50 uses each twice: server 3
      // takes 3, 103, up to 2403, then again.
      const int flow = batch.server + kServers * (i % (kFlows / kServers));
      q37::rest::TransferInfo info;
      // Counts on across the batches, so an id occurs once per tag.
      info.SpecialId = ++id;
      info.OriginalName = fmt::format("/out/{}-{}-{}.dat", tag, b, i);
      info.IdRule = fmt::format("r{}-{}", flow, batch.rule);
      info.ModeTrans = q37::RuleMode::kSend;
      info.Requester = batch.origin;
      info.Requested = batch.destination;
      info.StartTrans = start + i;
      info.StopTrans = start + i + 60'000;
      info.OriginalSize = 6000;
      // The last of every five is in error, 10 in a batch of 50.
      info.UpdatedInfo = i % 5 == 4 ? q37::TransferStatus::kError : q37::TransferStatus::kDone;
      info.FileInfo = "owner=bench";
      batch.transfers.push_back(q37::rest::ToTransfer(info));
      // The first transfer can speak for all: the flows differ by multiples of 100, so flow % 20
      // is the same throughout the batch.
      if (i == 0) batch.ftp = flow % kFtpServers;
    }
    out.push_back(std::move(batch));
  }
  return out;
}

// Runs `work(c)` for c in [0, connections) on threads of their own; the
// wall time in seconds.
double OnConnections(int connections, const std::function<void(int)>& work) {
  const auto t0 = Clock::now();
  std::vector<std::thread> threads;
  // Each thread gets its own copy of the function object, but what the lambda captured by
  // reference is shared, so work must touch only what belongs to its c or is safe to share.
  for (int c = 0; c < connections; ++c) threads.emplace_back(work, c);
  // The clock is read after the last join, so the time is that of the slowest connection and
  // includes starting the threads.
  for (auto& t : threads) t.join();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Called from the worker threads as well. It ends the whole process, so no rate is worked out from
// a run with a failed batch.
[[noreturn]] void Fail(const std::string& what) {
  std::cerr << what << "\n";
  std::exit(1);
}

// The merge: phase 0 the origins' batches, phase 1 the destinations'.
double MergeSide(const std::vector<Batch>& batches, int phase, int connections) {
  return OnConnections(connections, [&](int c) {
    // Connection c takes batches c, c + connections and so on, so each batch is handled by exactly
    // one thread. With 8 connections, thread 1 takes 1, 9, 17.
    for (std::size_t b = static_cast<std::size_t>(c); b < batches.size();
         b += static_cast<std::size_t>(connections)) {
      const Batch& batch = batches[b];
      auto rows = model::SaveTransferLogsInTransaction(
          *TheEnv().map, batch.transfers, phase == 0 ? batch.origin : batch.destination);
      if (!rows.ok()) Fail("merge: " + rows.error().message());
    }
  });
}

// A transfer id of 0 stands for an end that has not reported yet. After phase 0 a row holds the
// origin's id and 0 for the destination, so the destination's report with the same id still finds
// it. FOR UPDATE keeps the row locked until the batch commits.
constexpr const char* kFind =
    "SELECT * FROM transfer_log WHERE filename=$1 AND origin_hostid=$2 AND destination_hostid=$3 "
    "AND rulename=$4 AND origin_transfer_id IN ($5, 0) AND destination_transfer_id IN ($5, 0) "
    "LIMIT 1 FOR UPDATE";
// Takes 21 values in the order of the column list; both Insert and Leg have to follow it. The
// columns updated and hidden are fixed in the statement.
constexpr const char* kInsert =
    "INSERT INTO transfer_log (flow_id, filename, fileinfo, rulename, transfer_mode, flowname, "
    "origin_id, origin_hostid, origin_app, destination_id, destination_hostid, destination_app, "
    "starttime, endtime, duration, size, speed, status, statusinfo, origin_transfer_id, "
    "destination_transfer_id, updated, hidden) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, "
    "$11, $12, $13, $14, $15, $16, $17, $18, $19, $20, $21, true, false) RETURNING id";
constexpr const char* kUpdate =
    "UPDATE transfer_log SET destination_transfer_id=$1, updated=true WHERE id=$2";

// The raw client knows the network: no lookups beyond the row's own.
class RawClient {
 public:
  // Preparing happens here, once per connection, and RawSide creates its clients before the clock
  // starts, so the cost of preparing is not in the figures.
  RawClient(const testing::PgParams& params, bool prepared)
      : c_(testing::ConnectRaw(params)), prepared_(prepared) {
    if (PQstatus(c_) != CONNECTION_OK) Fail(PQerrorMessage(c_));
    if (prepared_) {
      // The names are the ones Batch, Insert and Leg hand to Run.
      for (const auto& [name, sql] :
           {std::pair{"find", kFind}, std::pair{"insert", kInsert}, std::pair{"update", kUpdate}}) {
        PGresult* r = PQprepare(c_, name, sql, 0, nullptr);
        if (PQresultStatus(r) != PGRES_COMMAND_OK) Fail(PQerrorMessage(c_));
        PQclear(r);
      }
    }
  }
  ~RawClient() { PQfinish(c_); }

  // One transaction per batch. Phase 0 expects to find no row and inserts; phase 1 expects the row
  // of phase 0 and updates it, so the same batches must have gone through phase 0 and been
  // committed. The leading :: names the struct, which this method's name hides.
  void Batch(const ::Batch& batch, int phase) {
    Run("begin", "begin", {});
    for (const auto& t : batch.transfers) {
      const std::string id = std::to_string(t.Id);
      Run("find", kFind,
          {t.Filename.c_str(), t.Origin.c_str(), t.Destination.c_str(), t.Rule.c_str(),
           id.c_str()});
      const bool found = PQntuples(r_) == 1;
      if (phase == 1) {
        if (!found) Fail("raw: a destination's report found no row");
        // Copied into a string because the next Run clears the result before it sends its own
        // values. Column 0 of the SELECT * is taken as the row's id.
        const std::string row = PQgetvalue(r_, 0, 0);
        Run("update", kUpdate, {id.c_str(), row.c_str()});
        continue;
      }
      if (found) Fail("raw: a new transfer found a row");
      Insert(t, batch, id);
      if (batch.legs && t.Status == q37::TransferStatus::kDone) Leg(t, batch);
    }
    Run("commit", "commit", {});
  }

 private:
  // The inverse of the numbering in NetworkSql: "S7" gives 1 + 7 = 8, "F7" gives 1 + 7 + 1000 =
  // 1008.
  static std::string PartnerId(const std::string& host) {
    return std::to_string(1 + std::atoi(host.c_str() + 1) + (host[0] == 'F' ? 1000 : 0));
  }
  // Rebuilds the appName of the partner: "S7" gives "app7", "F7" gives "ftp7".
  static std::string App(const std::string& host) {
    return (host[0] == 'F' ? "ftp" : "app") + host.substr(1);
  }
  // Takes what stands between the leading r and the dash: "r102-0" gives "102".
  static std::string FlowOf(const std::string& rule) { return rule.substr(1, rule.find('-') - 1); }

  void Insert(const q37::rest::Transfer& t, const ::Batch& batch, const std::string& id) {
    // Named locals, since Run gets bare pointers: the strings have to live until the statement has
    // been sent.
    const std::string flow = FlowOf(t.Rule), flow_id = std::to_string(1 + std::stoi(flow)),
                      flow_name = "flow" + flow, origin_id = PartnerId(t.Origin),
                      origin_app = App(t.Origin), destination_id = PartnerId(t.Destination),
                      destination_app = App(t.Destination), start = t.StartTime.UTC().SqlText(),
                      end = t.EndTime.UTC().SqlText(),
                      duration = std::to_string(t.Duration.count()), size = std::to_string(t.Size),
                      speed = fmt::format("{}", t.Speed),
                      status = std::to_string(static_cast<int>(t.Status));
    (void)batch;
    // The last value, the destination's transfer id, is 0, which is what lets the lookup of phase
    // 1 match this row.
    Run("insert", kInsert,
        {flow_id.c_str(),
         t.Filename.c_str(),
         "{\"owner\":\"bench\"}",
         t.Rule.c_str(),
         "send",
         flow_name.c_str(),
         origin_id.c_str(),
         t.Origin.c_str(),
         origin_app.c_str(),
         destination_id.c_str(),
         t.Destination.c_str(),
         destination_app.c_str(),
         start.c_str(),
         end.c_str(),
         duration.c_str(),
         size.c_str(),
         speed.c_str(),
         status.c_str(),
         t.StatusInfo.c_str(),
         id.c_str(),
         "0"});
  }

  // The onward hop into the FTP server, written with the same INSERT. Its origin is the
  // destination of the reported hop and its rule is the flow's fourth: for flow 2, "r2-3" from S3
  // into F2. It starts and ends one second after the hop's end, and both its transfer ids are 0.
  void Leg(const q37::rest::Transfer& t, const ::Batch& batch) {
    const std::string flow = FlowOf(t.Rule), flow_id = std::to_string(1 + std::stoi(flow)),
                      flow_name = "flow" + flow, ftp = "F" + std::to_string(batch.ftp),
                      origin_id = PartnerId(t.Destination), origin_app = App(t.Destination),
                      ftp_id = PartnerId(ftp), ftp_app = App(ftp), rule = "r" + flow + "-3",
                      at = t.EndTime.Add(std::chrono::seconds(1)).UTC().SqlText(),
                      duration = std::to_string(t.Duration.count());
    Run("insert", kInsert,
        {flow_id.c_str(),
         t.Filename.c_str(),
         "{\"owner\":\"bench\"}",
         rule.c_str(),
         "unknown",
         flow_name.c_str(),
         origin_id.c_str(),
         t.Destination.c_str(),
         origin_app.c_str(),
         ftp_id.c_str(),
         ftp.c_str(),
         ftp_app.c_str(),
         at.c_str(),
         at.c_str(),
         duration.c_str(),
         "0",
         "0",
         "6",
         "",
         "0",
         "0"});
  }

  // Sends one statement and keeps its result in r_ until the next call, which clears it first, so
  // nothing may still point into the old result. Only begin and commit come without values; they
  // were not prepared, so they go out as plain text in either mode.
  void Run(const char* name, const char* sql, const std::vector<const char*>& values) {
    if (r_) PQclear(r_);
    const int n = static_cast<int>(values.size());
    r_ = prepared_ && n > 0 ? PQexecPrepared(c_, name, n, values.data(), nullptr, nullptr, 0)
                            : PQexecParams(c_, sql, n, nullptr, values.data(), nullptr, nullptr, 0);
    const auto s = PQresultStatus(r_);
    if (s != PGRES_TUPLES_OK && s != PGRES_COMMAND_OK)
      Fail(std::string("raw: ") + sql + ": " + PQerrorMessage(c_));
  }

  PGconn* c_;
  bool prepared_;
  // The result of the latest Run, owned by the client.
  PGresult* r_ = nullptr;
};

// The connections are opened before OnConnections starts its clock. Thread c uses only clients[c],
// because one libpq connection must not be used by two threads at the same time.
double RawSide(const std::vector<Batch>& batches, int phase, int connections, bool prepared) {
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int c = 0; c < connections; ++c)
    clients.push_back(std::make_unique<RawClient>(TheEnv().params, prepared));
  return OnConnections(connections, [&](int c) {
    for (std::size_t b = static_cast<std::size_t>(c); b < batches.size();
         b += static_cast<std::size_t>(connections)) {
      clients[static_cast<std::size_t>(c)]->Batch(batches[b], phase);
    }
  });
}

// Both methods need at least one rate. Median sorts a copy, so rates keeps the order of the
// rounds; with three rounds it returns the second smallest.
struct Figures {
  std::vector<double> rates;  // merges per second, one per round
  double Best() const { return *std::max_element(rates.begin(), rates.end()); }
  double Median() const {
    auto r = rates;
    std::sort(r.begin(), r.end());
    return r[r.size() / 2];
  }
};

void BM_Merge(benchmark::State& state) {
  const int connections = static_cast<int>(state.range(0));
  const int merges = EnvInt("PM_BENCH_MERGES", 5'000);
  // Loads the database before the measured loop begins; later calls only return it.
  TheEnv();
  // Indexed by side, so the order has to match the choice below: 0 is the merge, 1 the unnamed
  // statements, 2 the prepared ones.
  const char* names[] = {"merge", "raw_extended", "raw_prepared"};
  for (auto _ : state) {
    // [side][phase]
    Figures figures[3][2];
    for (int round = 0; round < kRounds; ++round) {
      for (int k = 0; k < 3; ++k) {
        // Round 0 runs the sides as 0, 1, 2, round 1 as 1, 2, 0 and round 2 as 2, 0, 1, so each
        // goes first once.
        const int side = (round + k) % 3;
        // Side, connections and round make up the tag, such as merge-c8-r1, so each run has
        // transfers of its own. They are made outside the timed part.
        const auto batches =
            MakeBatches(fmt::format("{}-c{}-r{}", names[side], connections, round), merges);
        // The number really merged, which the rounding up to whole batches can make larger than
        // asked. The extra FTP legs are not counted.
        const double n = static_cast<double>(batches.size() * kBatch);
        // Both phases get the same batches, in this order, since the second looks up what the
        // first inserted.
        for (int phase = 0; phase < 2; ++phase) {
          const double seconds = side == 0 ? MergeSide(batches, phase, connections)
                                           : RawSide(batches, phase, connections, side == 2);
          figures[side][phase].rates.push_back(n / seconds);
        }
      }
    }
    const char* phases[] = {"new", "found"};
    for (int phase = 0; phase < 2; ++phase) {
      for (int side = 0; side < 3; ++side) {
        const Figures& f = figures[side][phase];
        state.counters[fmt::format("{}_{}_best", names[side], phases[phase])] = f.Best();
        state.counters[fmt::format("{}_{}_median", names[side], phases[phase])] = f.Median();
      }
      // These are rates and not times, so a ratio above 1 means that the merge was the faster
      // side.
      const double merge = figures[0][phase].Median();
      const double extended = figures[1][phase].Median(), prepared = figures[2][phase].Median();
      std::printf(
          "%d connection(s), %s rows: merge %.0f/s (best %.0f), raw extended %.0f/s (best %.0f), "
          "raw prepared %.0f/s (best %.0f); merge/raw extended %.2f, merge/raw prepared %.2f\n",
          connections, phases[phase], merge, figures[0][phase].Best(), extended,
          figures[1][phase].Best(), prepared, figures[2][phase].Best(), merge / extended,
          merge / prepared);
    }
  }
}

// Runs once with 1 connection and once with 8, on the same database, so the second also has the
// rows the first added. Real time is needed because the work is done in other threads and in the
// server.
BENCHMARK(BM_Merge)->Arg(1)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
