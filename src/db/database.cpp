#include "db/database.h"

#include <memory>
#include <mutex>
#include <vector>

#include "logging/logging.h"

namespace pm::db {
namespace {

// Set and cleared on the main thread only, before and after the threads
// that use it.
std::unique_ptr<TableMap>& Slot() {
  static auto* slot = new std::unique_ptr<TableMap>();
  return *slot;
}

}  // namespace

TableMap* ProcessMap() { return Slot().get(); }

utils::Result<TableMap*> InitDb(const OpenOptions& options, const Registrar& register_tables) {
  if (Slot()) return Slot().get();
  if (options.type != "postgres") {
    return utils::Error("sql: unknown driver \"" + options.type + "\" (forgotten import?)");
  }
  auto map = std::make_unique<TableMap>(std::make_unique<Pool>(options.params), options.trace);
  if (register_tables) register_tables(*map);
  Slot() = std::move(map);
  return Slot().get();
}

namespace {

// Maps taken out of the slot by Close: threads that still hold one (a
// request stuck in a statement, a web deployment) may go on using it, and
// their statements fail, so a closed map is kept until the process ends.
void Retire(std::unique_ptr<TableMap> map) {
  static std::mutex mu;
  static auto* retired = new std::vector<std::unique_ptr<TableMap>>();
  std::lock_guard lock(mu);
  retired->push_back(std::move(map));
}

}  // namespace

utils::Status Connection::Close() {
  logging::GetLogger("database").Info("Closing database connection");
  if (Slot().get() == map_) Retire(std::move(Slot()));
  utils::Status status;
  if (closer_) {
    status = closer_(*map_);
  } else {
    map_->CloseHandle();
  }
  if (wg_) wg_->Done();
  return status;
}

utils::Result<Connection> Open(const OpenOptions& options, const Registrar& register_tables,
                               utils::WaitGroup& wg) {
  PM_TRY_ASSIGN(TableMap * map, InitDb(options, register_tables));
  return Connection(map, &wg);
}

}  // namespace pm::db
