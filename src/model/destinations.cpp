/*
 * Reads the partner ids of many flows with one query and groups them by flow.
 */
#include "model/destinations.h"

#include <fmt/format.h>

#include "model/flow.h"

namespace pm::model {

utils::Result<std::unordered_map<std::int64_t, std::vector<std::int64_t>>> ReadDestinationRows(
    db::Executor& ex, std::string_view table, const std::vector<std::int64_t>& ids) {
  // Both tables have the columns of flow_dest.
  std::vector<FlowDest> rows;
  PM_TRY(ex.Select(
      rows,
      fmt::format("SELECT flow_id, partner_id FROM {} WHERE flow_id = ANY($1::bigint[])", table),
      ids));
  std::unordered_map<std::int64_t, std::vector<std::int64_t>> of_flow;
  // The first row of a flow creates its list. A flow without rows has no entry, so callers look it
  // up with find.
  for (const FlowDest& r : rows) of_flow[r.FlowId].push_back(r.PartnerId);
  return of_flow;
}

}  // namespace pm::model
