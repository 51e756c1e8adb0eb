// The set-up the benchmarks of the REST interface share: a fresh database
// with the schema and seed `db dump` writes, a raw libpq connection to it,
// and the router with a session of the seeded administrator.
#pragma once

#include <libpq-fe.h>

#include <functional>
#include <memory>
#include <string>

#include "conf/config.h"
#include "db/database.h"
#include "handlers/router.h"

namespace pm::bench {

// Prints `what` and ends the program: a benchmark without its data means nothing.
[[noreturn]] void Fail(const std::string& what);

struct WebBench {
  db::TableMap* map = nullptr;
  PGconn* raw = nullptr;
  conf::GlobalConfig config;
  handlers::Env env;
  std::unique_ptr<handlers::Router> router;
  std::string cookie;  // "pmid=..." of the administrator's session
};

// Fills `b` on the database `name`; `load` writes the benchmark's rows
// through the raw connection once the schema is in, before the router is
// built. Ends the program on any failure.
void OpenWebBench(WebBench& b, const std::string& name, const std::function<void(PGconn*)>& load);

}  // namespace pm::bench
