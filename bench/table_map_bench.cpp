// Insert and select 10,000 rows of a 20-column record through the table map,
// beside the same work done with raw PQexecParams.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>

#include "db/column_types.h"
#include "db/table_map.h"
#include "tests/support/pg.h"

namespace {

using namespace pm;

constexpr int kRows = 10'000;

struct Wide {
  std::int64_t Id = 0;
  std::string C1, C2, C3, C4, C5;
  std::int64_t N1 = 0, N2 = 0, N3 = 0, N4 = 0, N5 = 0;
  bool B1 = false, B2 = false;
  double F1 = 0;
  utils::Time T1;
  db::NullString S1;
  db::NullInt64 I1;
  db::NullTime T2;
  db::Json J1;

  static const db::RecordDesc& Describe() {
    static const auto d = db::RecordDesc::Of<Wide>(
        "Wide", {PM_FIELD(Wide, Id), PM_FIELD(Wide, C1), PM_FIELD(Wide, C2), PM_FIELD(Wide, C3),
                 PM_FIELD(Wide, C4), PM_FIELD(Wide, C5), PM_FIELD(Wide, N1), PM_FIELD(Wide, N2),
                 PM_FIELD(Wide, N3), PM_FIELD(Wide, N4), PM_FIELD(Wide, N5), PM_FIELD(Wide, B1),
                 PM_FIELD(Wide, B2), PM_FIELD(Wide, F1), PM_FIELD(Wide, T1), PM_FIELD(Wide, S1),
                 PM_FIELD(Wide, I1), PM_FIELD(Wide, T2), PM_FIELD(Wide, J1)});
    return d;
  }
};

Wide Row(int i) {
  Wide w;
  w.C1 = "name-" + std::to_string(i);
  w.C2 = w.C3 = w.C4 = w.C5 = "some text of moderate length";
  w.N1 = i;
  w.N2 = w.N3 = w.N4 = w.N5 = i * 7;
  w.B1 = i % 2;
  w.F1 = i * 1.5;
  w.T1 = utils::Time::Now().UTC();
  w.S1 = db::NullString("x");
  w.I1 = db::NullInt64(i);
  w.J1 = db::Json(std::map<std::string, std::string>{{"k", "v"}});
  return w;
}

struct Env {
  std::unique_ptr<db::TableMap> map;
  PGconn* raw = nullptr;
  testing::PgParams params;
};

Env& TheEnv() {
  static Env* env = [] {
    auto* e = new Env;
    auto params = testing::FreshDatabase("bench_table_map");
    if (!params.ok()) {
      std::cerr << params.error().message() << "\n";
      std::exit(1);
    }
    e->params = *params;
    e->map = std::make_unique<db::TableMap>(std::make_unique<db::Pool>(*params), false);
    e->map->AddTable<Wide>("wide").SetKeys(true, {"id"});
    (void)e->map->Exec(e->map->CreateStatements()["wide"]);
    (void)e->map->Exec("create table raw_wide (like wide including all)");
    e->raw = testing::ConnectRaw(e->params);
    return e;
  }();
  return *env;
}

void BM_TableMapInsert(benchmark::State& state) {
  auto& env = TheEnv();
  for (auto _ : state) {
    (void)env.map->Exec("truncate wide");
    auto tx = std::move(*env.map->Begin());
    for (int i = 0; i < kRows; ++i) {
      Wide w = Row(i);
      if (!tx->Insert(w).ok()) state.SkipWithError("insert failed");
    }
    (void)tx->Commit();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_RawInsert(benchmark::State& state) {
  auto& env = TheEnv();
  const char* sql =
      "insert into raw_wide (c1,c2,c3,c4,c5,n1,n2,n3,n4,n5,b1,b2,f1,t1,s1,i1,t2,j1) values "
      "($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12,$13,$14,$15,$16,$17,$18) returning id";
  for (auto _ : state) {
    PQclear(PQexec(env.raw, "truncate raw_wide"));
    PQclear(PQexec(env.raw, "begin"));
    for (int i = 0; i < kRows; ++i) {
      Wide w = Row(i);
      const std::string n1 = std::to_string(w.N1), n2 = std::to_string(w.N2),
                        f1 = std::to_string(w.F1), t1 = w.T1.SqlText(),
                        i1 = std::to_string(w.I1.Int64), j1 = w.J1.Text();
      const char* values[18] = {w.C1.c_str(),
                                w.C2.c_str(),
                                w.C3.c_str(),
                                w.C4.c_str(),
                                w.C5.c_str(),
                                n1.c_str(),
                                n2.c_str(),
                                n2.c_str(),
                                n2.c_str(),
                                n2.c_str(),
                                w.B1 ? "true" : "false",
                                "false",
                                f1.c_str(),
                                t1.c_str(),
                                w.S1.String.c_str(),
                                i1.c_str(),
                                nullptr,
                                j1.c_str()};
      PGresult* r = PQexecParams(env.raw, sql, 18, nullptr, values, nullptr, nullptr, 0);
      if (PQresultStatus(r) != PGRES_TUPLES_OK) state.SkipWithError(PQerrorMessage(env.raw));
      benchmark::DoNotOptimize(std::strtoll(PQgetvalue(r, 0, 0), nullptr, 10));
      PQclear(r);
    }
    PQclear(PQexec(env.raw, "commit"));
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_TableMapSelect(benchmark::State& state) {
  auto& env = TheEnv();
  for (auto _ : state) {
    std::vector<Wide> rows;
    if (!env.map->Select(rows, "select * from wide").ok() || rows.size() != kRows) {
      state.SkipWithError("select failed");
    }
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_RawSelect(benchmark::State& state) {
  auto& env = TheEnv();
  for (auto _ : state) {
    PGresult* r =
        PQexecParams(env.raw, "select * from raw_wide", 0, nullptr, nullptr, nullptr, nullptr, 0);
    std::vector<Wide> rows;
    rows.reserve(static_cast<std::size_t>(PQntuples(r)));
    for (int i = 0; i < PQntuples(r); ++i) {
      Wide& w = rows.emplace_back();
      w.Id = std::strtoll(PQgetvalue(r, i, 0), nullptr, 10);
      w.C1 = PQgetvalue(r, i, 1);
      w.C2 = PQgetvalue(r, i, 2);
      w.C3 = PQgetvalue(r, i, 3);
      w.C4 = PQgetvalue(r, i, 4);
      w.C5 = PQgetvalue(r, i, 5);
      w.N1 = std::strtoll(PQgetvalue(r, i, 6), nullptr, 10);
      w.N2 = std::strtoll(PQgetvalue(r, i, 7), nullptr, 10);
      w.N3 = std::strtoll(PQgetvalue(r, i, 8), nullptr, 10);
      w.N4 = std::strtoll(PQgetvalue(r, i, 9), nullptr, 10);
      w.N5 = std::strtoll(PQgetvalue(r, i, 10), nullptr, 10);
      w.B1 = *PQgetvalue(r, i, 11) == 't';
      w.B2 = *PQgetvalue(r, i, 12) == 't';
      w.F1 = std::strtod(PQgetvalue(r, i, 13), nullptr);
      w.T1 = *utils::Time::ParseSql(PQgetvalue(r, i, 14));
      w.S1 = db::NullString(PQgetvalue(r, i, 15));
      w.I1 = db::NullInt64(std::strtoll(PQgetvalue(r, i, 16), nullptr, 10));
      const auto j = nlohmann::ordered_json::parse(PQgetvalue(r, i, 18));
      std::map<std::string, std::string> m;
      for (const auto& [k, v] : j.items()) m[k] = v.get<std::string>();
      w.J1 = db::Json(std::move(m));
    }
    if (rows.size() != kRows) state.SkipWithError("select failed");
    benchmark::DoNotOptimize(rows.data());
    PQclear(r);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// Inserts first so the selects read 10,000 rows.
BENCHMARK(BM_TableMapInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TableMapSelect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSelect)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
