// The throwaway PostgreSQL cluster that scripts/test starts, and its
// scratch folder.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "utils/result.h"

struct pg_conn;

namespace pm::testing {

using PgParams = std::vector<std::pair<std::string, std::string>>;

// Connection parameters of the cluster's database `dbname`; an error that
// names scripts/test when the cluster settings are missing.
utils::Result<PgParams> ClusterParams(const std::string& dbname = "postgres");

// A new, empty database named after `name` and this process, dropped first
// when it exists.
utils::Result<PgParams> FreshDatabase(const std::string& name);

// Parameters of a server that is not there (a closed port).
PgParams UnreachableParams();

// A libpq connection of its own (PQconnectdbParams, status unchecked), for
// benchmarks that compare the database layer with raw libpq calls.
pg_conn* ConnectRaw(const PgParams& params);

// Runs `script` (several statements: the simple query protocol) on a
// connection of its own; the server's error when a statement fails.
utils::Status RunScript(const PgParams& params, const std::string& script);

// Writes an 8-byte DES key to "<name>-des-<pid>.key" in the scratch folder
// (PM_TEST_TMPDIR, else /tmp) and returns its path. The file is removed
// when the process ends.
std::string WriteDesKeyFile(const std::string& name);

}  // namespace pm::testing
