/*
 * Gives tests their connections to the PostgreSQL cluster named by environment variables, and the
 * files they need beside it. ClusterParams reads the settings, FreshDatabase uses them to make a
 * database and returns parameters pointing to it, and ConnectRaw and RunScript open libpq
 * connections from such parameters. Key files are noted in a list that is worked off when the
 * process exits.
 */
#include "tests/support/pg.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "db/pq.h"
#include "tests/support/temp_folder.h"

namespace pm::testing {

utils::Result<PgParams> ClusterParams(const std::string& dbname) {
  const char* host = std::getenv("PM_TEST_PGHOST");
  const char* port = std::getenv("PM_TEST_PGPORT");
  const char* user = std::getenv("PM_TEST_PGUSER");
  if (!host || !port || !user) {
    return utils::Error(
        "PM_TEST_PGHOST, PM_TEST_PGPORT and PM_TEST_PGUSER are not set: run the tests "
        "through scripts/test, which starts the PostgreSQL cluster they need");
  }
  return PgParams{
      {"host", host}, {"port", port}, {"user", user}, {"dbname", dbname}, {"sslmode", "disable"}};
}

utils::Result<PgParams> FreshDatabase(const std::string& name) {
  // Connects to the default database "postgres", since a database cannot be dropped from a
  // connection to itself.
  PM_TRY_ASSIGN(auto admin_params, ClusterParams());
  PM_TRY_ASSIGN(auto admin, db::PgConnection::Connect(admin_params));
  // The process id keeps test programs that run at the same time apart. Name "my-suite" in process
  // 42 becomes "t_my_suite_42".
  std::string db = "t_" + name + "_" + std::to_string(getpid());
  for (auto& c : db) {
    // The cast matters: isalnum is undefined for negative char values.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  // FORCE ends sessions still open on the old database, which would otherwise block the drop.
  // Neither statement may run inside a transaction block, so they are sent one by one.
  PM_TRY(admin->Exec("drop database if exists \"" + db + "\" with (force)", {}));
  PM_TRY(admin->Exec("create database \"" + db + "\"", {}));
  return ClusterParams(db);
}

PgParams UnreachableParams() {
  return {{"host", "127.0.0.1"}, {"port", "1"},          {"user", "nobody"},
          {"dbname", "none"},    {"sslmode", "disable"}, {"connect_timeout", "2"}};
}

// The arrays point into the strings of `params` and end with a null pointer, as libpq requires.
// The caller owns the connection and must call PQfinish, even when connecting failed.
pg_conn* ConnectRaw(const PgParams& params) {
  std::vector<const char*> keys, values;
  for (const auto& [k, v] : params) {
    keys.push_back(k.c_str());
    values.push_back(v.c_str());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  return PQconnectdbParams(keys.data(), values.data(), 0);
}

utils::Status RunScript(const PgParams& params, const std::string& script) {
  PGconn* conn = ConnectRaw(params);
  if (PQstatus(conn) != CONNECTION_OK) {
    utils::Error error(PQerrorMessage(conn));
    PQfinish(conn);
    return error;
  }
  // The server runs the whole text as one transaction unless it holds transaction commands of its
  // own, and stops at the first error.
  PGresult* r = PQexec(conn, script.c_str());
  const ExecStatusType status = PQresultStatus(r);
  // Copied, because PQclear frees the message along with the result.
  const std::string error = PQresultErrorMessage(r);
  PQclear(r);
  PQfinish(conn);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) return utils::Error(error);
  return {};
}

namespace {

// What the process made in the scratch folder, removed at its end.
void RemoveAtExit(std::string path) {
  static struct Made {
    std::mutex mu;
    std::vector<std::string> paths;
    // Runs at a normal exit only. The error code overload keeps a file already gone from throwing
    // out of the destructor.
    ~Made() {
      std::error_code ec;
      for (const auto& p : paths) std::filesystem::remove_all(p, ec);
    }
  } made;
  std::lock_guard lock(made.mu);
  made.paths.push_back(std::move(path));
}

}  // namespace

std::string WriteDesKeyFile(const std::string& name) {
  std::string path = ScratchRoot() + "/" + name + "-des-" + std::to_string(getpid()) + ".key";
  // The temporary stream closes at the end of this statement, so the key is written out before the
  // path is returned.
  std::ofstream(path, std::ios::binary) << "k3y-8byt";
  RemoveAtExit(path);
  return path;
}

}  // namespace pm::testing
