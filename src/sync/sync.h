// The import of the reference inventory (table ref_instances) into sites
// and partners: each row's site is found by name or created, and the
// partner of the row's host id is updated or created, all in one
// transaction that a failure rolls back whole. A stored site or partner is
// written only when the row changes what the import owns of it, so a
// rerun over an unchanged inventory writes nothing.
//
// Progress goes to its own stream (the command gives standard error), one
// line per message, each beginning with the local date and time.
#pragma once

#include <ostream>
#include <string>

#include "conf/config.h"
#include "db/table_map.h"
#include "utils/result.h"
#include "utils/time.h"

namespace pm::sync {

struct Settings {
  std::string des_key;          // path of the DES key file
  std::string password_suffix;  // appended to the tiers id of each password; never empty
};

// The whole import with the configuration's database, SQL trace, DES key
// file and password suffix, on the process-wide table map. No error means
// everything was committed.
utils::Status Run(const conf::GlobalConfig& config, std::ostream& progress,
                  const utils::Clock& clock = utils::SystemClock::Instance());

// The import on an opened table map. An empty password suffix is refused
// before anything is read. The error of a row is "Cannot import the
// inventory row of tiers id '<tiers id>': <cause>", with the cause's kind
// (a ValidationErrors stays one). The inventory is read before the transaction;
// the stored partners are read once, at the first row, on another connection
// of the map, so that only partners committed before the run count as
// existing (a failure of that read is the first row's error).
utils::Status Import(db::TableMap& map, const Settings& settings, std::ostream& progress,
                     const utils::Clock& clock = utils::SystemClock::Instance());

}  // namespace pm::sync
