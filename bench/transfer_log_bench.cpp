// Merging 20,000 reported transfers into the transfer log on one
// connection, one transaction per 50 merges, beside the same statements
// sent raw through libpq. Argument 0: the origin's reports (new rows);
// 1: the destination's reports of transfers already stored (rows found and
// updated).
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "db/table_map.h"
#include "model/tables.h"
#include "model/transfer_log.h"
#include "q37/rest/transfers.h"
#include "tests/support/pg.h"

namespace {

using namespace pm;

constexpr int kTransfers = 20'000;
constexpr int kBatch = 50;

struct Env {
  std::unique_ptr<db::TableMap> map;
  PGconn* raw = nullptr;
};

void MustExec(db::TableMap& map, const std::string& sql) {
  auto r = map.Exec(sql);
  if (!r.ok()) {
    std::cerr << sql << ": " << r.error().message() << "\n";
    std::exit(1);
  }
}

Env& TheEnv() {
  static Env* env = [] {
    auto* e = new Env;
    auto params = testing::FreshDatabase("bench_transfer_log");
    if (!params.ok()) {
      std::cerr << params.error().message() << "\n";
      std::exit(1);
    }
    e->map = std::make_unique<db::TableMap>(std::make_unique<db::Pool>(*params), false);
    model::RegisterTables(*e->map);
    for (const auto& [table, statement] : e->map->CreateStatements()) MustExec(*e->map, statement);
    MustExec(*e->map,
             "CREATE INDEX transfer_log_find_existing ON transfer_log (filename, origin_hostid, "
             "destination_hostid, rulename, origin_transfer_id, destination_transfer_id)");
    MustExec(*e->map,
             "INSERT INTO partners (id, type, is_client, is_server, hostid, hostidssl, ip, "
             "additional_data) "
             "VALUES (1, 'q37', true, true, 'A', 'A-ssl', 'a', '{\"appName\":\"appA\"}'), "
             "(2, 'q37', true, true, 'B', 'B-ssl', 'b', '{\"appName\":\"appB\"}')");
    MustExec(*e->map, "INSERT INTO flows (id, name) VALUES (100, 'flowX')");
    MustExec(*e->map,
             "INSERT INTO rules (name, flow_id, origin_id, destination_id, mode) VALUES "
             "('ruleAB', 100, 1, 2, 'send')");
    e->raw = testing::ConnectRaw(*params);
    return e;
  }();
  return *env;
}

// Running transfers of one run's own files, so that every run starts with
// new rows.
std::vector<q37::rest::Transfer> Transfers(const std::string& prefix) {
  std::vector<q37::rest::Transfer> out;
  out.reserve(kTransfers);
  const std::int64_t start = 1'700'000'000'000;
  for (int i = 0; i < kTransfers; ++i) {
    q37::rest::TransferInfo info;
    info.SpecialId = 1 + i;
    info.OriginalName = "/out/" + prefix + std::to_string(i) + ".dat";
    info.IdRule = "ruleAB";
    info.ModeTrans = q37::RuleMode::kSend;
    info.Requester = "A";
    info.Requested = "B";
    info.StartTrans = start + i;
    info.StopTrans = start + i + 60'000;
    info.OriginalSize = 6000;
    info.UpdatedInfo = q37::TransferStatus::kRunning;
    info.FileInfo = "owner=bench";
    out.push_back(q37::rest::ToTransfer(info));
  }
  return out;
}

void MergeAll(benchmark::State& state, const std::vector<q37::rest::Transfer>& transfers,
              const std::string& reporter) {
  auto& env = TheEnv();
  for (std::size_t i = 0; i < transfers.size(); i += kBatch) {
    std::vector<q37::rest::Transfer> batch(transfers.begin() + i, transfers.begin() + i + kBatch);
    auto rows = model::SaveTransferLogsInTransaction(*env.map, batch, reporter);
    if (!rows.ok()) {
      state.SkipWithError(rows.error().message().c_str());
      return;
    }
  }
}

using Merger = void (*)(benchmark::State&, const std::vector<q37::rest::Transfer>&,
                        const std::string&);

void Measure(benchmark::State& state, const std::string& name, Merger merge) {
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto transfers = Transfers(name + std::to_string(run++) + "-");
    if (state.range(0) == 1) merge(state, transfers, "A");
    state.ResumeTiming();
    merge(state, transfers, state.range(0) == 1 ? "B" : "A");
  }
  state.SetItemsProcessed(state.iterations() * kTransfers);
}

void BM_Merge(benchmark::State& state) { Measure(state, "merge-", MergeAll); }

// The merge's statements for one transfer, their values as text.
class RawMerge {
 public:
  explicit RawMerge(PGconn* c) : c_(c) {}

  bool Merge(const q37::rest::Transfer& t, const std::string& reporter) {
    const std::string key = std::to_string(model::MergeLockKey(t)), id = std::to_string(t.Id);
    if (!Run("SELECT pg_advisory_xact_lock($1)", {key.c_str()})) return false;
    if (!Run("SELECT * FROM transfer_log WHERE filename=$1 AND origin_hostid=$2 AND "
             "destination_hostid=$3 "
             "AND rulename=$4 AND origin_transfer_id IN ($5, 0) AND destination_transfer_id IN "
             "($5, 0) "
             "LIMIT 1 FOR UPDATE",
             {t.Filename.c_str(), t.Origin.c_str(), t.Destination.c_str(), t.Rule.c_str(),
              id.c_str()})) {
      return false;
    }
    const bool found = PQntuples(r_) == 1;
    const std::string row_id = found ? PQgetvalue(r_, 0, 0) : "";
    if (!found &&
        !Run("SELECT flows.id, flows.name FROM flows JOIN rules ON flows.id=rules.flow_id where "
             "rules.name=$1",
             {t.Rule.c_str()})) {
      return false;
    }
    for (const std::string* host : {&t.Origin, &t.Destination}) {
      if (!Run("SELECT p.id, p.additional_data->>'appName' as appName, p.hostid, "
               "p.hostidssl\n\tFROM partners "
               "p\n\tWHERE hostid=$1 OR hostidssl=$1",
               {host->c_str()})) {
        return false;
      }
    }
    const std::string start = t.StartTime.UTC().SqlText(), end = t.EndTime.UTC().SqlText(),
                      duration = std::to_string(t.Duration.count()), size = std::to_string(t.Size),
                      speed = std::to_string(t.Speed);
    const std::string origin_id = reporter == "A" ? id : "0",
                      destination_id = reporter == "B" ? id : "0";
    std::vector<const char*> values = {nullptr,
                                       "100",
                                       t.Filename.c_str(),
                                       "{\"owner\":\"bench\"}",
                                       t.Rule.c_str(),
                                       "send",
                                       "flowX",
                                       "1",
                                       t.Origin.c_str(),
                                       "appA",
                                       "2",
                                       t.Destination.c_str(),
                                       "appB",
                                       start.c_str(),
                                       end.c_str(),
                                       duration.c_str(),
                                       size.c_str(),
                                       speed.c_str(),
                                       "5",
                                       "",
                                       origin_id.c_str(),
                                       destination_id.c_str(),
                                       "true",
                                       "false"};
    if (!found) {
      return Run(
          "insert into \"transfer_log\" "
          "(\"id\",\"flow_log_id\",\"flow_id\",\"filename\",\"fileinfo\","
          "\"rulename\",\"transfer_mode\",\"flowname\",\"origin_id\",\"origin_hostid\",\"origin_"
          "app\","
          "\"destination_id\",\"destination_hostid\",\"destination_app\",\"starttime\",\"endtime\","
          "\"duration\",\"size\",\"speed\",\"status\",\"statusinfo\",\"origin_transfer_id\","
          "\"destination_transfer_id\",\"updated\",\"hidden\") values "
          "(default,$1,$2,$3,$4,$5,$6,$7,"
          "$8,$9,$10,$11,$12,$13,$14,$15,$16,$17,$18,$19,$20,$21,$22,$23,$24) returning \"id\"",
          values);
    }
    values.push_back(row_id.c_str());
    return Run(
        "update \"transfer_log\" set \"flow_log_id\"=$1, \"flow_id\"=$2, \"filename\"=$3, "
        "\"fileinfo\"=$4, \"rulename\"=$5, \"transfer_mode\"=$6, \"flowname\"=$7, "
        "\"origin_id\"=$8, "
        "\"origin_hostid\"=$9, \"origin_app\"=$10, \"destination_id\"=$11, "
        "\"destination_hostid\"=$12, "
        "\"destination_app\"=$13, \"starttime\"=$14, \"endtime\"=$15, \"duration\"=$16, "
        "\"size\"=$17, "
        "\"speed\"=$18, \"status\"=$19, \"statusinfo\"=$20, \"origin_transfer_id\"=$21, "
        "\"destination_transfer_id\"=$22, \"updated\"=$23, \"hidden\"=$24 where \"id\"=$25",
        values);
  }

  bool Run(const char* sql, const std::vector<const char*>& values) {
    if (r_) PQclear(r_);
    r_ = PQexecParams(c_, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                      nullptr, 0);
    const auto s = PQresultStatus(r_);
    return s == PGRES_TUPLES_OK || s == PGRES_COMMAND_OK;
  }

  ~RawMerge() {
    if (r_) PQclear(r_);
  }

 private:
  PGconn* c_;
  PGresult* r_ = nullptr;
};

void RawAll(benchmark::State& state, const std::vector<q37::rest::Transfer>& transfers,
            const std::string& reporter) {
  RawMerge raw(TheEnv().raw);
  for (std::size_t i = 0; i < transfers.size(); ++i) {
    if (i % kBatch == 0) raw.Run("begin", {});
    if (!raw.Merge(transfers[i], reporter)) {
      state.SkipWithError(PQerrorMessage(TheEnv().raw));
      return;
    }
    if (i % kBatch == kBatch - 1) raw.Run("commit", {});
  }
}

void BM_Raw(benchmark::State& state) { Measure(state, "raw-", RawAll); }

BENCHMARK(BM_Merge)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_Raw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
