/*
 * Runs SQL text on a caller's libpq connection and ends the process on failure, with
 * MustLoadSchema joining a map's creation statements and a seed into one such text.
 */
#include "tests/support/raw_pg.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace pm::testing {

void MustRawExec(pg_conn* conn, const std::string& sql) {
  PGresult* r = PQexec(conn, sql.c_str());
  const auto status = PQresultStatus(r);
  // The result can go before the message is printed, as the connection keeps its own copy.
  PQclear(r);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    std::fprintf(stderr, "%s: %s\n", sql.substr(0, 200).c_str(), PQerrorMessage(conn));
    std::exit(1);
  }
}

void MustLoadSchema(pg_conn* conn, const db::TableMap& map, const std::string& seed) {
  std::string script = "SET client_min_messages = warning;\n";
  for (const auto& [table, statement] : map.CreateStatements()) script += statement + "\n";
  // Sent as one text, so a failing seed also undoes the tables.
  MustRawExec(conn, script + seed);
}

}  // namespace pm::testing
