// Destination lists stored as rows (flow_id, partner_id) of a table of
// their own: a flow's (flow_dest) and a flow log's (flow_log_dest).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/table_map.h"
#include "utils/result.h"

namespace pm::model {

// The partner ids of the rows of `table` whose flow_id is one of `ids`, by
// flow_id, read in one statement; each list in the order the rows come, as
// reading one flow_id's rows alone takes them.
utils::Result<std::unordered_map<std::int64_t, std::vector<std::int64_t>>> ReadDestinationRows(
    db::Executor& ex, std::string_view table, const std::vector<std::int64_t>& ids);

// Sets the `Destinations` of each record from the rows of `table` whose
// flow_id is the record's `Id` (none: an empty list).
template <class R>
utils::Status FillDestinations(db::Executor& ex, std::string_view table, std::span<R> records) {
  std::vector<std::int64_t> ids;
  ids.reserve(records.size());
  for (const R& r : records) ids.push_back(r.Id);
  PM_TRY_ASSIGN(auto rows, ReadDestinationRows(ex, table, ids));
  for (R& r : records) {
    auto it = rows.find(r.Id);
    if (it == rows.end()) {
      r.Destinations.clear();
    } else {
      r.Destinations = it->second;
    }
  }
  return {};
}

}  // namespace pm::model
