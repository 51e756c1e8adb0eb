// Raw libpq statements for benchmark set-ups: a failure is printed with the
// statement's start and ends the process.
#pragma once

#include <string>

#include "db/table_map.h"

struct pg_conn;

namespace pm::testing {

// Runs `sql` (statements separated by ";") on a raw connection.
void MustRawExec(pg_conn* conn, const std::string& sql);

// The same with every table's creation statement of `map`, then `seed`.
void MustLoadSchema(pg_conn* conn, const db::TableMap& map, const std::string& seed);

}  // namespace pm::testing
