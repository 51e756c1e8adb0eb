// The process-wide table map: made by the first InitDb, cleared by Close.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "db/table_map.h"
#include "utils/result.h"
#include "utils/wait_group.h"

namespace pm::db {

struct OpenOptions {
  std::string type = "postgres";                            // the driver: only "postgres" exists
  std::vector<std::pair<std::string, std::string>> params;  // libpq keywords
  bool trace = false;  // SQL statements at DEBUG on the logger "database"
};

using Registrar = std::function<void(TableMap&)>;

// The process-wide table map, or nullptr before InitDb and after Close.
TableMap* ProcessMap();

// Returns the process-wide table map, making it on the first call (later
// calls ignore their options). Opening does not contact the server.
utils::Result<TableMap*> InitDb(const OpenOptions& options, const Registrar& register_tables);

// The table map's database handle and the wait group of the caller.
class Connection {
 public:
  Connection(TableMap* map, utils::WaitGroup* wg) : map_(map), wg_(wg) {}

  TableMap& map() const { return *map_; }
  // Logs "Closing database connection", clears the process-wide map, closes
  // the handle and counts out of the wait group, also when closing fails.
  // The closed map itself lives on until the process ends, so that threads
  // still holding it (a request stuck in a statement) get errors from it
  // rather than a freed map.
  utils::Status Close();
  // Replaces what closes the handle (tests inject a failure).
  void SetCloser(std::function<utils::Status(TableMap&)> closer) { closer_ = std::move(closer); }

 private:
  TableMap* map_;
  utils::WaitGroup* wg_;
  std::function<utils::Status(TableMap&)> closer_;
};

utils::Result<Connection> Open(const OpenOptions& options, const Registrar& register_tables,
                               utils::WaitGroup& wg);

}  // namespace pm::db
