// The table map beside raw libpq on a 20-column record: 10,000 rows
// inserted, read one by one by key, updated, read whole (ten selects) and
// deleted, each in one transaction (the reads by key outside any). The raw
// side prepares its statements once and converts every column by hand, as
// a careful hand-written client would. Each of PM_BENCH_ROUNDS rounds
// (default 7) runs every operation on both sides, the side that runs first
// taking turns; the figures are the medians and the ratio of the medians.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "db/column_types.h"
#include "db/table_map.h"
#include "tests/support/pg.h"

namespace {

using namespace pm;
using Clock = std::chrono::steady_clock;

// Both benchmarks insert this many rows per timed run, and the whole-table selects must return
// exactly this many, so wide and raw_wide have to be empty when a round starts.
constexpr int kRows = 10'000;
// The whole-table select is short: it is run this many times a round.
constexpr int kSelects = 10;

// The order of the fields matters: Raw::Read takes columns by position, 0 for Id up to 18 for J1,
// also from a select *, so the tables' columns have to stand in this same order.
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
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid and later calls cost only the check of the static.
    static const auto d = db::RecordDesc::Of<Wide>(
        "Wide", {PM_FIELD(Wide, Id), PM_FIELD(Wide, C1), PM_FIELD(Wide, C2), PM_FIELD(Wide, C3),
                 PM_FIELD(Wide, C4), PM_FIELD(Wide, C5), PM_FIELD(Wide, N1), PM_FIELD(Wide, N2),
                 PM_FIELD(Wide, N3), PM_FIELD(Wide, N4), PM_FIELD(Wide, N5), PM_FIELD(Wide, B1),
                 PM_FIELD(Wide, B2), PM_FIELD(Wide, F1), PM_FIELD(Wide, T1), PM_FIELD(Wide, S1),
                 PM_FIELD(Wide, I1), PM_FIELD(Wide, T2), PM_FIELD(Wide, J1)});
    return d;
  }
};

// The same i gives the same values apart from T1. Row(3) has C1 "name-3", N1 3, N2 to N5 21, B1
// true and F1 4.5. B2 and T2 keep their defaults, so both tables also hold a column whose value is
// not set here.
Wide Row(int i) {
  Wide w;
  w.C1 = "name-" + std::to_string(i);
  w.C2 = w.C3 = w.C4 = w.C5 = "some text of moderate length";
  w.N1 = i;
  w.N2 = w.N3 = w.N4 = w.N5 = i * 7;
  w.B1 = i % 2;
  w.F1 = i * 1.5;
  // The clock is read for each row inside the timed work, on the map's side and the raw side
  // alike, so its cost weighs on both.
  w.T1 = utils::Time::Now().UTC();
  w.S1 = db::NullString("x");
  w.I1 = db::NullInt64(i);
  w.J1 = db::Json(std::map<std::string, std::string>{{"k", "v"}});
  return w;
}

// Ends the process without unwinding the stack, so an open transaction is not committed: the
// server rolls it back once the connection closes.
[[noreturn]] void Fail(const std::string& what) {
  std::cerr << what << "\n";
  std::exit(1);
}

// Accepts any type with ok() and error().message(). The label is a plain C string, so a check that
// passes inside a timed loop builds no std::string.
template <class R>
void Must(const R& r, const char* what) {
  if (!r.ok()) Fail(std::string(what) + ": " + r.error().message());
}

// The raw side: statements prepared once, values converted by hand.
class Raw {
 public:
  // Prepared statements belong to one connection, so this constructor prepares the ones the
  // methods below execute by name. raw_wide must already exist, since the server resolves the
  // table while preparing.
  explicit Raw(const testing::PgParams& params) : c_(testing::ConnectRaw(params)) {
    if (PQstatus(c_) != CONNECTION_OK) Fail(PQerrorMessage(c_));
    const std::string columns = "c1,c2,c3,c4,c5,n1,n2,n3,n4,n5,b1,b2,f1,t1,s1,i1,t2,j1";
    // The id is left out and comes back through RETURNING. Parameters $1 to $18 follow the order
    // of the column list, which is the order Values fills.
    Prepare("insert",
            "insert into raw_wide (" + columns +
                ") values ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12,$13,$14,$15,$16,$17,$18) "
                "returning id");
    // The same 18 values in the same order as the insert, then the key as $19, so that one Values
    // layout serves both statements.
    Prepare("update",
            "update raw_wide set c1=$1,c2=$2,c3=$3,c4=$4,c5=$5,n1=$6,n2=$7,n3=$8,n4=$9,n5=$10,"
            "b1=$11,b2=$12,f1=$13,t1=$14,s1=$15,i1=$16,t2=$17,j1=$18 where id=$19");
    // Names id first and then the columns, which gives the positions Read expects.
    Prepare("get", "select id," + columns + " from raw_wide where id=$1");
    Prepare("delete", "delete from raw_wide where id=$1");
  }
  ~Raw() { PQfinish(c_); }

  // Check ends the process on an error, so a result that gets as far as PQclear is a successful
  // one with nothing left to look at.
  void Exec(const char* sql) { PQclear(Check(PQexec(c_, sql))); }

  // Passes 18 parameters, so the spare last slot of Values is not sent. The id is converted before
  // PQclear, which frees the text that PQgetvalue points to.
  std::int64_t Insert(const Wide& w) {
    Values v(w);
    PGresult* r = Check(PQexecPrepared(c_, "insert", 18, v.values, nullptr, nullptr, 0));
    const std::int64_t id = std::strtoll(PQgetvalue(r, 0, 0), nullptr, 10);
    PQclear(r);
    return id;
  }
  void Update(const Wide& w) {
    Values v(w);
    const std::string id = std::to_string(w.Id);
    // Slot 18, counted from zero, is $19, the key. The string it points into is a local that lives
    // until the statement has run.
    v.values[18] = id.c_str();
    PQclear(Check(PQexecPrepared(c_, "update", 19, v.values, nullptr, nullptr, 0)));
  }
  Wide Get(std::int64_t id) {
    const std::string key = std::to_string(id);
    const char* values[1] = {key.c_str()};
    PGresult* r = Check(PQexecPrepared(c_, "get", 1, values, nullptr, nullptr, 0));
    // Has to come before Read, which would otherwise ask for row 0 of an empty result.
    if (PQntuples(r) != 1) Fail("raw get: no row");
    Wide w = Read(r, 0);
    PQclear(r);
    return w;
  }
  void Delete(std::int64_t id) {
    const std::string key = std::to_string(id);
    const char* values[1] = {key.c_str()};
    PQclear(Check(PQexecPrepared(c_, "delete", 1, values, nullptr, nullptr, 0)));
  }
  // Runs unprepared with no parameters and asks for text results, the trailing 0, because Read
  // parses text. The row count is known by then, so the vector is allocated once.
  std::vector<Wide> SelectAll() {
    PGresult* r =
        Check(PQexecParams(c_, "select * from raw_wide", 0, nullptr, nullptr, nullptr, nullptr, 0));
    std::vector<Wide> rows;
    rows.reserve(static_cast<std::size_t>(PQntuples(r)));
    for (int i = 0; i < PQntuples(r); ++i) rows.push_back(Read(r, i));
    PQclear(r);
    return rows;
  }

 private:
  // One row as libpq wants it: an array of C strings, with a null pointer for SQL null. The
  // pointers lead into this object's own strings and into w, so w must outlive it and it must not
  // be copied or moved. In raw.Insert(Row(i)) the temporary row lives until the call returns.
  struct Values {
    explicit Values(const Wide& w)
        : n1(std::to_string(w.N1)),
          n2(std::to_string(w.N2)),
          n3(std::to_string(w.N3)),
          n4(std::to_string(w.N4)),
          n5(std::to_string(w.N5)),
          f1(fmt::format("{}", w.F1)),
          t1(w.T1.SqlText()),
          i1(std::to_string(w.I1.Int64)),
          j1(w.J1.Text()),
          values{w.C1.c_str(),
                 w.C2.c_str(),
                 w.C3.c_str(),
                 w.C4.c_str(),
                 w.C5.c_str(),
                 n1.c_str(),
                 n2.c_str(),
                 n3.c_str(),
                 n4.c_str(),
                 n5.c_str(),
                 w.B1 ? "true" : "false",
                 w.B2 ? "true" : "false",
                 f1.c_str(),
                 t1.c_str(),
                 w.S1.Valid ? w.S1.String.c_str() : nullptr,
                 w.I1.Valid ? i1.c_str() : nullptr,
                 nullptr,
                 j1.c_str(),
                 nullptr} {}
    // Declared before the array because members are initialized in declaration order, and the
    // array takes the addresses of these finished strings.
    std::string n1, n2, n3, n4, n5, f1, t1, i1, j1;
    // Slots 0 to 17 are the columns, and slot 18 stays null until Update puts the key there. Slot
    // 16, for T2, is null whatever the record holds, which matches the rows that Row makes.
    const char* values[19];
  };

  // Builds one record from row i of a text result. The values are copied or parsed, so the record
  // remains valid after the caller clears the result.
  static Wide Read(PGresult* r, int i) {
    Wide w;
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
    // PostgreSQL writes a boolean in text form as t or f, so the first character decides.
    w.B1 = *PQgetvalue(r, i, 11) == 't';
    w.B2 = *PQgetvalue(r, i, 12) == 't';
    w.F1 = std::strtod(PQgetvalue(r, i, 13), nullptr);
    w.T1 = *utils::Time::ParseSql(PQgetvalue(r, i, 14));
    // For a null column PQgetvalue gives an empty string, so only PQgetisnull can tell null from
    // empty text. A null leaves the field at its default.
    if (!PQgetisnull(r, i, 15)) w.S1 = db::NullString(PQgetvalue(r, i, 15));
    if (!PQgetisnull(r, i, 16))
      w.I1 = db::NullInt64(std::strtoll(PQgetvalue(r, i, 16), nullptr, 10));
    if (!PQgetisnull(r, i, 17)) w.T2 = db::NullTime(*utils::Time::ParseSql(PQgetvalue(r, i, 17)));
    const auto j = nlohmann::ordered_json::parse(PQgetvalue(r, i, 18));
    std::map<std::string, std::string> m;
    for (const auto& [k, v] : j.items()) m[k] = v.get<std::string>();
    w.J1 = db::Json(std::move(m));
    return w;
  }

  // Hands back the result it was given, so calls can be nested; the caller still has to clear it.
  // A null result also ends in Fail, because PQresultStatus reports null as a fatal error.
  PGresult* Check(PGresult* r) {
    const auto s = PQresultStatus(r);
    if (s != PGRES_TUPLES_OK && s != PGRES_COMMAND_OK) Fail(PQerrorMessage(c_));
    return r;
  }
  // No parameter types are given, so the server infers each from the column it is compared with or
  // written to. This is why plain text values are enough everywhere.
  void Prepare(const char* name, const std::string& sql) {
    PQclear(Check(PQprepare(c_, name, sql.c_str(), 0, nullptr)));
  }

  PGconn* c_;
};

struct Env {
  std::unique_ptr<db::TableMap> map;
  std::unique_ptr<Raw> raw;
};

// Set up on the first call, shared by both benchmarks and not deleted afterwards. The steps depend
// on each other: raw_wide copies wide, and Raw prepares its statements against raw_wide.
Env& TheEnv() {
  static Env* env = [] {
    auto* e = new Env;
    auto params = testing::FreshDatabase("bench_table_map");
    Must(params, "database");
    e->map = std::make_unique<db::TableMap>(std::make_unique<db::Pool>(*params), false);
    e->map->AddTable<Wide>("wide").SetKeys(true, {"id"});
    Must(e->map->Exec(e->map->CreateStatements()["wide"]), "create");
    // "including all" copies the defaults and indexes too, so the raw insert can leave out the id
    // and both sides maintain the same indexes.
    Must(e->map->Exec("create table raw_wide (like wide including all)"), "create");
    e->raw = std::make_unique<Raw>(*params);
    return e;
  }();
  return *env;
}

// Times one call of a whole operation, so the indirection through std::function is paid once and
// not per row.
double Seconds(const std::function<void()>& work) {
  const auto t0 = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// One operation on both sides: the map's and the raw one, each given the
// ids of the rows in its table.
struct Operation {
  const char* name;
  std::function<void(std::vector<std::int64_t>&)> map, raw;
};

// The order of the list is part of the test: insert fills ids, the next three need those rows, and
// delete empties the tables for the next round. The lambdas keep references into the Env, which
// lives as long as the process.
std::vector<Operation> Operations() {
  auto& env = TheEnv();
  db::TableMap& map = *env.map;
  Raw& raw = *env.raw;
  return {
      {"insert",
       [&map](std::vector<std::int64_t>& ids) {
         ids.clear();
         auto tx = map.Begin();
         Must(tx, "begin");
         for (int i = 0; i < kRows; ++i) {
           Wide w = Row(i);
           Must((*tx)->Insert(w), "insert");
           // Depends on Insert having stored the generated key in w; the later reads, updates and
           // deletes find their rows by it.
           ids.push_back(w.Id);
         }
         Must((*tx)->Commit(), "commit");
       },
       [&raw](std::vector<std::int64_t>& ids) {
         ids.clear();
         raw.Exec("begin");
         for (int i = 0; i < kRows; ++i) ids.push_back(raw.Insert(Row(i)));
         raw.Exec("commit");
       }},
      {"get",
       [&map](std::vector<std::int64_t>& ids) {
         for (std::int64_t id : ids) {
           Wide w;
           Must(map.Get(w, id), "get");
           // Keeps the compiler from dropping a record nobody uses; the raw side does the same.
           benchmark::DoNotOptimize(w.N1);
         }
       },
       [&raw](std::vector<std::int64_t>& ids) {
         for (std::int64_t id : ids) benchmark::DoNotOptimize(raw.Get(id).N1);
       }},
      {"update",
       [&map](std::vector<std::int64_t>& ids) {
         auto tx = map.Begin();
         Must(tx, "begin");
         for (std::size_t i = 0; i < ids.size(); ++i) {
           // One further than the insert used, so that each update brings new values: the first
           // row, inserted from Row(0) with N2 0, is rewritten from Row(1) with N2 7.
           Wide w = Row(static_cast<int>(i) + 1);
           w.Id = ids[i];
           Must((*tx)->Update(w), "update");
         }
         Must((*tx)->Commit(), "commit");
       },
       [&raw](std::vector<std::int64_t>& ids) {
         raw.Exec("begin");
         for (std::size_t i = 0; i < ids.size(); ++i) {
           Wide w = Row(static_cast<int>(i) + 1);
           w.Id = ids[i];
           raw.Update(w);
         }
         raw.Exec("commit");
       }},
      {"select",
       [&map](std::vector<std::int64_t>&) {
         for (int i = 0; i < kSelects; ++i) {
           // A fresh vector for each select, so building and freeing the records is timed, as it
           // is for the vector SelectAll returns.
           std::vector<Wide> rows;
           Must(map.Select(rows, "select * from wide"), "select");
           if (rows.size() != kRows) Fail("select: wrong row count");
         }
       },
       [&raw](std::vector<std::int64_t>&) {
         for (int i = 0; i < kSelects; ++i) {
           if (raw.SelectAll().size() != kRows) Fail("raw select: wrong row count");
         }
       }},
      {"delete",
       [&map](std::vector<std::int64_t>& ids) {
         auto tx = map.Begin();
         Must(tx, "begin");
         for (std::int64_t id : ids) {
           Wide w;
           // Only the key is filled in, because the table was declared with id as its key.
           w.Id = id;
           Must((*tx)->Delete(w), "delete");
         }
         Must((*tx)->Commit(), "commit");
       },
       [&raw](std::vector<std::int64_t>& ids) {
         raw.Exec("begin");
         for (std::int64_t id : ids) raw.Delete(id);
         raw.Exec("commit");
       }},
  };
}

// Takes a copy, so the caller's order survives the sort. An even count gives the upper of the two
// middle values, the third smallest of four. The list must not be empty, which the minimum of one
// round ensures.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_TableMapBesideRaw(benchmark::State& state) {
  const char* env_rounds = std::getenv("PM_BENCH_ROUNDS");
  // Unset means 7 rounds; zero, a negative number or text that is no number means 1.
  const int rounds = env_rounds ? std::max(1, std::atoi(env_rounds)) : 7;
  const auto operations = Operations();
  for (auto _ : state) {
    std::vector<std::vector<double>> map_s(operations.size()), raw_s(operations.size());
    for (int round = 0; round < rounds; ++round) {
      // Each side keeps its own ids, since its rows are in its own table.
      std::vector<std::int64_t> map_ids, raw_ids;
      // In round 0 the map goes first for insert, update and delete, and the raw side for get and
      // select; round 1 swaps them.
      for (std::size_t op = 0; op < operations.size(); ++op) {
        const Operation& o = operations[op];
        // Turns: the side that runs first changes every round and every
        // operation.
        if ((round + op) % 2 == 0) {
          map_s[op].push_back(Seconds([&] { o.map(map_ids); }));
          raw_s[op].push_back(Seconds([&] { o.raw(raw_ids); }));
        } else {
          raw_s[op].push_back(Seconds([&] { o.raw(raw_ids); }));
          map_s[op].push_back(Seconds([&] { o.map(map_ids); }));
        }
      }
    }
    for (std::size_t op = 0; op < operations.size(); ++op) {
      const double m = Median(map_s[op]), r = Median(raw_s[op]);
      // The spread is taken from the map's times only, and is printed beside its median.
      const auto [lo, hi] = std::minmax_element(map_s[op].begin(), map_s[op].end());
      state.counters[fmt::format("{}_map_ms", operations[op].name)] = m * 1000;
      state.counters[fmt::format("{}_raw_ms", operations[op].name)] = r * 1000;
      state.counters[fmt::format("{}_ratio", operations[op].name)] = m / r;
      std::printf("%-6s map %8.1f ms (%.1f-%.1f), raw %8.1f ms: %.2fx\n", operations[op].name,
                  m * 1000, *lo * 1000, *hi * 1000, r * 1000, m / r);
    }
  }
}
// One iteration, because the function repeats and takes medians itself, and a second would
// overwrite the counters. Real time is used since much of the work is waiting for the server.
BENCHMARK(BM_TableMapBesideRaw)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// What sealing costs beyond the cipher: one text column of a record stored
// in clear, or sealed by a key that only reverses it (a cipher of no cost),
// 10,000 rows inserted in one transaction then read back by key.
struct Plain {
  std::int64_t Id = 0;
  std::string Name;
  std::string Secret;

  static const db::RecordDesc& Describe() {
    static const auto d = db::RecordDesc::Of<Plain>(
        "Plain", {PM_FIELD(Plain, Id), PM_FIELD(Plain, Name), PM_FIELD(Plain, Secret)});
    return d;
  }
};

// The same three columns as Plain, with Secret marked as sealed. Seals is not among the described
// fields.
struct Sealed {
  std::int64_t Id = 0;
  std::string Name;
  std::string Secret;
  db::SealedForms Seals;

  static const db::RecordDesc& Describe() {
    static const auto d = db::RecordDesc::Of<Sealed>(
        "Sealed",
        {PM_FIELD(Sealed, Id), PM_FIELD(Sealed, Name), PM_FIELD(Sealed, Secret).Sealed()});
    return d;
  }
};

// Reversing twice gives the text back, "abc" to "cba" to "abc", so Seal and Open are the same
// operation. It goes byte by byte, which keeps the ASCII secrets used here valid as text.
class ReversingKey final : public db::SealKey {
 public:
  std::string Seal(std::string_view clear) const override {
    return std::string(clear.rbegin(), clear.rend());
  }
  utils::Result<std::string> Open(std::string_view stored) const override {
    return std::string(stored.rbegin(), stored.rend());
  }
};

// Works for any record with Id, Name and Secret, and returns one time for the inserts and the
// reads together.
template <class R>
double InsertAndGet(db::TableMap& map) {
  return Seconds([&] {
    std::vector<std::int64_t> ids;
    auto tx = map.Begin();
    Must(tx, "begin");
    for (int i = 0; i < kRows; ++i) {
      R r;
      r.Name = "name-" + std::to_string(i);
      r.Secret = "a secret of moderate length " + std::to_string(i);
      Must((*tx)->Insert(r), "insert");
      ids.push_back(r.Id);
    }
    // The reads below go through the map and not through tx, so the rows must be committed before
    // they can be seen.
    Must((*tx)->Commit(), "commit");
    for (std::int64_t id : ids) {
      R r;
      Must(map.Get(r, id), "get");
      benchmark::DoNotOptimize(r.Secret.data());
    }
  });
}

void BM_SealedColumn(benchmark::State& state) {
  db::TableMap& map = *TheEnv().map;
  // The benchmark library may call this function more than once, while the tables can be
  // registered and created only once; the static makes the set-up run a single time.
  static const bool made = [&map] {
    map.AddTable<Plain>("plain").SetKeys(true, {"id"});
    map.AddTable<Sealed>("sealed").SetKeys(true, {"id"});
    // Gives a new key object on each call. That works because the key has no state: any instance
    // opens what another has sealed.
    map.SetSealKeySource([]() -> utils::Result<std::shared_ptr<const db::SealKey>> {
      return std::shared_ptr<const db::SealKey>(std::make_shared<ReversingKey>());
    });
    for (const char* t : {"plain", "sealed"}) Must(map.Exec(map.CreateStatements()[t]), "create");
    return true;
  }();
  (void)made;
  const char* env_rounds = std::getenv("PM_BENCH_ROUNDS");
  const int rounds = env_rounds ? std::max(1, std::atoi(env_rounds)) : 7;
  for (auto _ : state) {
    std::vector<double> plain, sealed;
    for (int round = 0; round < rounds; ++round) {
      // Empties both tables outside the timing, so that each round starts from the same size.
      Must(map.Exec("truncate plain, sealed"), "truncate");
      if (round % 2 == 0) {
        plain.push_back(InsertAndGet<Plain>(map));
        sealed.push_back(InsertAndGet<Sealed>(map));
      } else {
        sealed.push_back(InsertAndGet<Sealed>(map));
        plain.push_back(InsertAndGet<Plain>(map));
      }
    }
    const double p = Median(plain), s = Median(sealed);
    state.counters["plain_ms"] = p * 1000;
    state.counters["sealed_ms"] = s * 1000;
    state.counters["sealed_ratio"] = s / p;
    // The last figure spreads the difference over the rows: 1.2 s sealed against 1.0 s in clear is
    // 0.2 s over 10,000 rows, or 20 us for one insert and one get.
    std::printf("sealed column: insert and get %.1f ms, in clear %.1f ms: %.2fx (%.1f us a row)\n",
                s * 1000, p * 1000, s / p, (s - p) * 1e6 / kRows);
  }
}
BENCHMARK(BM_SealedColumn)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
