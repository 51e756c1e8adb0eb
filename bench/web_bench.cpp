/*
 * Prepares everything a benchmark needs in dependency order: the table map, the raw connection,
 * the schema and seed, the caller's rows, a session row and at last the router. Each result tested
 * here ends the process with status 1 on failure.
 */
#include "bench/web_bench.h"

#include <cstdlib>
#include <iostream>

#include "model/session.h"
#include "model/setup_db.h"
#include "model/tables.h"
#include "tests/support/pg.h"
#include "tests/support/raw_pg.h"

namespace pm::bench {

void Fail(const std::string& what) {
  std::cerr << what << "\n";
  std::exit(1);
}

void OpenWebBench(WebBench& b, const std::string& name, const std::function<void(PGconn*)>& load) {
  auto params = testing::FreshDatabase(name);
  if (!params.ok()) Fail(params.error().message());
  auto map = db::InitDb({"postgres", *params, false}, model::RegisterTables);
  if (!map.ok()) Fail(map.error().message());
  b.map = *map;
  b.raw = testing::ConnectRaw(*params);
  if (PQstatus(b.raw) != CONNECTION_OK) Fail(PQerrorMessage(b.raw));
  auto seed = model::SetupDb("UTC", "bench");
  if (!seed.ok()) Fail(seed.error().message());
  testing::MustLoadSchema(b.raw, *b.map, *seed);
  load(b.raw);
  model::Session s;
  s.SessionId = model::Session::MakeSid();
  s.UserId = 1;  // the seeded admin: every right
  // The row must carry the same id as the cookie built below, so that the two name one session.
  testing::MustRawExec(
      b.raw, "INSERT INTO sessions (session_id, expiration_date, user_id) VALUES ('" + s.SessionId +
                 "', now() + interval '1 day', 1)");
  b.cookie = "pmid=" + model::MarshalCookie(s);
  // `env` keeps the address of `b.config`, so `b` must stay in place while `env` is used.
  b.env.db = b.map;
  b.env.config = &b.config;
  auto router = handlers::Router::Build(b.env);
  if (!router.ok()) Fail(router.error().message());
  b.router = std::move(*router);
}

}  // namespace pm::bench
