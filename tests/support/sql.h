// Statements of the database tests' fixtures. A failing statement fails
// the running test with the statement and the error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/table_map.h"

namespace pm::testing {

// Runs `sql` (a fatal failure of the test when it fails).
void MustExec(db::Executor& ex, const std::string& sql);

// The one integer `sql` selects; -1 when it fails.
std::int64_t Count(db::Executor& ex, const std::string& sql);

// One text per row of a one-column query.
std::vector<std::string> Texts(db::Executor& ex, const std::string& sql);

// A new transaction, or nullptr when it cannot begin.
std::unique_ptr<db::Transaction> Begin(db::TableMap& map);

}  // namespace pm::testing
