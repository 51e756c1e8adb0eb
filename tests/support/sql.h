// Statements of the database tests' fixtures. A failing statement fails
// the running test with the statement and the error.
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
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

// The advisory locks that sessions of this database are waiting for (the
// tests of one cluster run side by side, each in its own database).
std::int64_t AdvisoryWaits(db::Executor& ex);

// Polls until a session of this database waits for an advisory lock: true
// then, false when `other` (the writer expected to wait) ended first.
template <class T>
bool WaitsForALock(db::Executor& ex, const std::future<T>& other) {
  while (AdvisoryWaits(ex) == 0) {
    if (other.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) return false;
  }
  return true;
}

// A new transaction, or nullptr when it cannot begin.
std::unique_ptr<db::Transaction> Begin(db::TableMap& map);

}  // namespace pm::testing
