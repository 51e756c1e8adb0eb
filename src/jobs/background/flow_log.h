// The flow-log consolidation: the job that folds the transfer-log rows the
// merge marked as new or changed into flow logs (one per file and flow) and
// works out each flow log's status.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "db/table_map.h"
#include "jobs/background/flow_status.h"
#include "jobs/controller.h"
#include "model/transfer_log.h"
#include "utils/result.h"

namespace pm::jobs::background {

inline constexpr int kFoldChunkRows = 200;

// One run. The rows marked when the run starts are folded in id order, in
// chunks of `chunk_rows`, each chunk in a transaction of its own on the
// run's table map: its rows are read FOR UPDATE SKIP LOCKED (a row that a
// merge holds stays marked for the next run, and a merge of a row being
// folded waits for its chunk only), and each row is folded in a savepoint,
// so that a row that cannot be folded is logged at ERROR with its id and
// left marked while the others go on. A folded row gets only its mark
// cleared and its link set. Logs "(id) Updating flow log", "(id) N
// transfers to process" and "(id) Flow log updated"; a failing read of
// the marked rows ends the run with "Cannot get new transfers: <cause>".
utils::Status ConsolidateFlowLog(JobContext& ctx, int chunk_rows);
inline utils::Status ConsolidateFlowLog(JobContext& ctx) {
  return ConsolidateFlowLog(ctx, kFoldChunkRows);
}

// What one run reads once: the flows by name (with their origin,
// destinations and host ids), the rules by flow id, and which partners are
// client-only FTP partners. A flow changed during a run is seen by the next.
struct FoldCache {
  struct FlowInfo {
    db::NullInt64 Origin;
    std::string OriginHostId;
    std::vector<std::int64_t> Destinations;
    std::string DestinationHostId;
  };
  std::map<std::string, FlowInfo, std::less<>> flows;
  std::map<std::int64_t, std::vector<Edge>> rules;
  std::map<std::int64_t, bool> ftp_clients;
};

// Folds one marked row (read FOR UPDATE in `ex`'s transaction) into its
// flow log: the one it is linked to (a dangling link is cleared and a new
// flow log made), else the latest of its file and flow name while that one
// is not done or ended after the row started, else a new one filled from
// its flow. Then the times, the size of this row, the status, the flow
// log stored (updated without touching its destinations, or inserted),
// the row's mark cleared and link set, and every row of a done flow log
// hidden. Returns the flow log as stored.
utils::Result<model::FlowLog> FoldRow(db::Executor& ex, model::TransferLog& row, FoldCache& cache);

}  // namespace pm::jobs::background
