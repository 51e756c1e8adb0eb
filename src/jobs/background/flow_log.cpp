/*
 * Folds marked transfer-log rows into flow logs. ConsolidateFlowLog fixes the highest marked id
 * once, then walks up to it chunk by chunk and hands each row to FoldRow. FoldRow finds or starts
 * the flow log, widens its times, works out the status from the linked hops, stores it and only
 * then links the row. One FoldCache serves the whole run, so flows, rules and partner kinds
 * already read are not queried again for later rows.
 */
#include "jobs/background/flow_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/pq.h"
#include "jobs/background/dates.h"
#include "jobs/background/flow_status.h"
#include "model/flow.h"

namespace pm::jobs::background {
namespace {

using model::FlowLog;
using model::TransferLog;
using q37::TransferStatus;
using utils::Status;

// What the status needs of a row.
struct HopRow {
  db::NullInt64 Destination;
  TransferStatus Status = TransferStatus::kUnknown;

  static const db::RecordDesc& Describe() {
    // Names the two columns SetFlowLogStatus selects; being static, the description is built once,
    // on first use.
    static const auto desc = db::RecordDesc::Of<HopRow>(
        "HopRow", {
                      db::F<&HopRow::Destination>("Destination").Column("destination_id"),
                      db::F<&HopRow::Status>("Status").Column("status"),
                  });
    return desc;
  }
};

// The database form of an Edge; RulesOf copies the rows over, so the status functions need no
// record mapping.
struct EdgeRow {
  std::int64_t Origin = 0;
  std::int64_t Destination = 0;

  static const db::RecordDesc& Describe() {
    static const auto desc = db::RecordDesc::Of<EdgeRow>(
        "EdgeRow", {
                       db::F<&EdgeRow::Origin>("Origin").Column("origin_id"),
                       db::F<&EdgeRow::Destination>("Destination").Column("destination_id"),
                   });
    return desc;
  }
};

// Count decides whether the run reads anything at all; Last is the id the run does not go beyond.
struct Marked {
  std::int64_t Count = 0;
  std::int64_t Last = 0;

  static const db::RecordDesc& Describe() {
    static const auto desc =
        db::RecordDesc::Of<Marked>("Marked", {
                                                 db::F<&Marked::Count>("Count").Column("count"),
                                                 db::F<&Marked::Last>("Last").Column("last"),
                                             });
    return desc;
  }
};

// max(id) over no rows is NULL, which coalesce turns into 0 for the plain integer Last.
constexpr std::string_view kCountMarked =
    "SELECT count(*) AS count, coalesce(max(id), 0) AS last FROM transfer_log WHERE updated=$1";
// The lower bound is exclusive and the upper inclusive: after 40 with a last id of 45, ids 41 to
// 45 qualify. The order by id is required, since the last row read becomes the next lower bound.
constexpr std::string_view kReadChunk =
    "SELECT * FROM transfer_log WHERE updated=$1 AND id > $2 AND id <= $3 ORDER BY id LIMIT $4 "
    "FOR UPDATE SKIP LOCKED";
constexpr std::string_view kLatestByName =
    "SELECT * FROM flow_log WHERE filename=$1 and flowname=$2 ORDER BY id DESC LIMIT 1";
// EXISTS yields one row whether or not the partner matches, so the caller has no missing row to
// handle.
constexpr std::string_view kIsFtpClient =
    "SELECT EXISTS(\n\t\tSELECT id FROM partners WHERE type=$1 and is_client=$2 and is_server=$3 "
    "and id=$4)";

// Null and 0 come out alike, which lets callers treat both as "no link" or "no partner".
std::int64_t Value(const db::NullInt64& v) { return v.Valid ? v.Int64 : 0; }

// The row's flow log, or a new one (no Id). A row without a link joins
// the latest flow log of its file and flow only while that one is not
// done, or when it started before that one ended: the same file sent again
// after a done delivery is a new delivery, whose failure must show.
Status LoadFlowLog(db::Executor& ex, FlowLog& fl, TransferLog& row) {
  if (Value(row.FlowLogId) != 0) {
    Status s = ex.SelectOne(fl, "SELECT * FROM flow_log WHERE id=$1", row.FlowLogId.Int64);
    if (s.ok()) return {};
    if (!db::IsNoRow(s.error())) return s;
    row.FlowLogId = db::NullInt64();
    // Resets Id to 0, the sign by which FoldRow knows that it must fill and insert a new flow log.
    fl = FlowLog{};
    return {};
  }
  Status s = ex.SelectOne(fl, kLatestByName, row.FileName, row.FlowName);
  if (!s.ok()) {
    fl = FlowLog{};
    return db::IsNoRow(s.error()) ? Status() : s;
  }
  // With a done flow log that ended at 10:05, a row started at 10:03 still joins it, while one
  // started at 10:05 or later gets a new one.
  if (fl.Status == TransferStatus::kDone && !row.StartTime.Before(fl.EndTime)) fl = FlowLog{};
  return {};
}

// What a new flow log takes of its flow, read once per run.
Status ReadFlow(db::Executor& ex, const std::string& name, FoldCache::FlowInfo& info) {
  model::Flow flow;
  // A missing flow is no error: Origin stays null and the destinations stay empty, so the row can
  // still be folded.
  Status found = ex.SelectOne(flow, "SELECT * FROM flows WHERE name=$1", name);
  if (found.ok()) {
    info.Origin = db::NullInt64(flow.OriginId);
    info.Destinations = flow.Destinations;
  } else if (!db::IsNoRow(found.error())) {
    return found;
  }

  std::string origin;
  // For a null origin this looks up id 0; finding no row leaves the host id empty.
  Status host = ex.SelectOne(origin, "SELECT hostid FROM partners WHERE id=$1", Value(info.Origin));
  if (host.ok()) {
    info.OriginHostId = origin;
  } else if (!db::IsNoRow(host.error())) {
    return host;
  }

  if (!info.Destinations.empty()) {
    std::vector<std::string> marks;
    db::Args args;
    for (std::size_t i = 0; i < info.Destinations.size(); ++i) {
      // Placeholders count from 1, in step with args: destinations 5 and 8 give "$1,$2".
      marks.push_back(fmt::format("${}", i + 1));
      args.emplace_back(info.Destinations[i]);
    }
    std::vector<std::string> hosts;
    PM_TRY(ex.SelectArgs(
        hosts, fmt::format("SELECT hostid FROM partners WHERE id IN ({})", fmt::join(marks, ",")),
        args));
    info.DestinationHostId = fmt::format("{}", fmt::join(hosts, ", "));
  }
  return {};
}

// A new flow log from its first row and its flow.
Status InitFlowLog(db::Executor& ex, FlowLog& fl, const TransferLog& row, FoldCache& cache) {
  fl.Filename = row.FileName;
  fl.FlowId = row.FlowId;
  fl.FlowName = row.FlowName;
  fl.StartTime = row.StartTime;
  fl.EndTime = row.EndTime;
  // A flow that was not found is cached too, as an empty entry, so its other rows do not query
  // again. A failing read returns before anything is cached.
  auto it = cache.flows.find(row.FlowName);
  if (it == cache.flows.end()) {
    FoldCache::FlowInfo info;
    PM_TRY(ReadFlow(ex, row.FlowName, info));
    it = cache.flows.emplace(row.FlowName, std::move(info)).first;
  }
  fl.Origin = it->second.Origin;
  fl.OriginHostId = it->second.OriginHostId;
  fl.Destinations = it->second.Destinations;
  fl.DestinationHostId = it->second.DestinationHostId;
  // Holds only until SetFlowLogStatus works out the real status, before the flow log is stored.
  fl.Status = TransferStatus::kUnknown;
  return {};
}

// Returns a pointer into the cache. Elements of a std::map do not move when others are added, so
// it stays valid as long as the entry is kept.
utils::Result<const std::vector<Edge>*> RulesOf(db::Executor& ex, const db::NullInt64& flow_id,
                                                FoldCache& cache) {
  // A null flow id finds no rule.
  const std::int64_t key = flow_id.Valid ? flow_id.Int64 : -1;
  auto it = cache.rules.find(key);
  if (it == cache.rules.end()) {
    std::vector<EdgeRow> rows;
    // The query gets the null itself; -1 serves only as the cache key.
    PM_TRY(
        ex.Select(rows, "SELECT origin_id, destination_id FROM rules WHERE flow_id=$1", flow_id));
    std::vector<Edge> rules;
    rules.reserve(rows.size());
    for (const EdgeRow& r : rows) rules.push_back({r.Origin, r.Destination});
    it = cache.rules.emplace(key, std::move(rules)).first;
  }
  return &it->second;
}

// Both answers are cached, so a partner that is no client-only FTP one is also looked up just
// once.
utils::Result<bool> IsFtpClient(db::Executor& ex, std::int64_t partner, FoldCache& cache) {
  auto it = cache.ftp_clients.find(partner);
  if (it == cache.ftp_clients.end()) {
    bool ftp_client = false;
    PM_TRY(ex.SelectOne(ftp_client, kIsFtpClient, "ftp", true, false, partner));
    it = cache.ftp_clients.emplace(partner, ftp_client).first;
  }
  return it->second;
}

Status SetFlowLogStatus(db::Executor& ex, FlowLog& fl, const TransferLog& row, FoldCache& cache) {
  std::vector<HopRow> rows;
  // The row's own stored copy is left out and its hop added below from memory. That counts it
  // once, whether it was already linked or, as for a new flow log, is linked only after the status
  // is known.
  PM_TRY(ex.Select(
      rows, "SELECT destination_id, status FROM transfer_log WHERE flow_log_id=$1 AND id != $2",
      fl.Id, row.Id));
  std::vector<Hop> hops;
  hops.reserve(rows.size() + 1);
  for (const HopRow& r : rows) hops.push_back({Value(r.Destination), r.Status});
  hops.push_back({Value(row.Destination), row.Status});
  PM_TRY_ASSIGN(const std::vector<Edge>* rules, RulesOf(ex, fl.FlowId, cache));

  // A client-only FTP partner fetches its files itself: no server reports
  // that last hop, so the partner feeding it stands in for it (for the
  // status only: the flow log keeps its destinations).
  std::vector<std::int64_t> steps = fl.Destinations;
  for (std::int64_t& step : steps) {
    PM_TRY_ASSIGN(bool ftp_client, IsFtpClient(ex, step, cache));
    if (!ftp_client) continue;
    const std::int64_t one[] = {step};
    std::vector<std::int64_t> feeders = OriginsFor(*rules, one);
    // The first feeder in rule order stands in. With rules 1 to 2 and 2 to 4 and a client-only
    // destination 4, the step becomes 2, so a done hop into 2 makes the flow log done. Without a
    // feeder the step stays as it is.
    if (!feeders.empty()) step = feeders.front();
  }
  fl.Status = FlowStatus(hops, *rules, steps);
  return {};
}

}  // namespace

utils::Result<FlowLog> FoldRow(db::Executor& ex, TransferLog& row, FoldCache& cache) {
  FlowLog fl;
  PM_TRY(LoadFlowLog(ex, fl, row));
  if (fl.Id == 0) PM_TRY(InitFlowLog(ex, fl, row, cache));
  // For a new flow log this and the next line change nothing, as InitFlowLog took both times from
  // this same row.
  fl.StartTime = MinDate(fl.StartTime, row.StartTime);
  fl.EndTime = MaxDate(fl.EndTime, row.EndTime);
  fl.Duration = fl.EndTime.Sub(fl.StartTime).count();
  // Replaced by each folded row, not added up.
  fl.Size = row.Size;
  // Must come before the write below, so that the flow log is stored with its new status.
  PM_TRY(SetFlowLogStatus(ex, fl, row, cache));
  if (fl.Id != 0) {
    PM_TRY(ex.Update(fl));
  } else {
    PM_TRY(ex.Insert(fl));
  }
  // Only the mark and the link: the row is locked, and its other columns
  // belong to the merge.
  row.Updated = false;
  // Relies on the insert above having set fl.Id when the flow log is new.
  row.FlowLogId = db::NullInt64(fl.Id);
  PM_TRY(ex.Exec("UPDATE transfer_log SET updated=$1, flow_log_id=$2 WHERE id=$3", false, fl.Id,
                 row.Id));
  if (fl.Status == TransferStatus::kDone) {
    // Also reaches rows linked by earlier folds, and this row only because its link was written
    // just before.
    PM_TRY(ex.Exec("UPDATE transfer_log SET hidden=$1 WHERE flow_log_id=$2", true, fl.Id));
  }
  return fl;
}

Status ConsolidateFlowLog(JobContext& ctx, int chunk_rows) {
  ctx.Log.Infof("({}) Updating flow log", ctx.Id);
  // The rows marked now; rows marked during the run wait for the next one.
  Marked marked;
  if (Status s = ctx.Db.SelectOne(marked, kCountMarked, true); !s.ok()) {
    return s.error().WithMessage(fmt::format("Cannot get new transfers: {}", s.error().message()));
  }
  ctx.Log.Debugf("({}) {} transfers to process", ctx.Id, marked.Count);

  FoldCache cache;
  std::int64_t after = 0;
  // With nothing marked, no transaction is opened.
  for (bool more = marked.Count > 0; more;) {
    std::int64_t last = after;
    Status chunk = db::InTransaction(ctx.Db.map(), [&](db::Transaction& tx) -> Status {
      // Set again on entry, so the body starts from the same point each time it is run for this
      // chunk.
      last = after;
      std::vector<TransferLog> rows;
      if (Status s = tx.Select(rows, kReadChunk, true, after, marked.Last, chunk_rows); !s.ok()) {
        return s.error().WithMessage(
            fmt::format("Cannot get new transfers: {}", s.error().message()));
      }
      // A full chunk may have more behind it, a short one ends the run: with 200 per chunk, 437
      // rows are read as 200, 200 and 37. Exactly 400 cost one more, empty read.
      more = static_cast<int>(rows.size()) == chunk_rows;
      for (TransferLog& row : rows) {
        // Set before the fold, so that a row that fails is passed over too; otherwise a failing
        // last row would be read again in the next chunk.
        last = row.Id;
        auto folded =
            db::InSavepoint(tx, [&](db::Executor& sp) { return FoldRow(sp, row, cache); });
        if (folded.ok()) continue;
        // A transaction that can go on no longer fails the chunk.
        if (!tx.Run("SELECT 1", {}).ok()) return std::move(folded).error();
        ctx.Log.Errorf("({}) Cannot fold transfer {} into its flow log: {}", ctx.Id, row.Id,
                       folded.error().message());
      }
      return {};
    });
    PM_TRY(chunk);
    // Moves on only after the chunk's transaction has succeeded; a failed chunk has already ended
    // the run above.
    after = last;
  }
  ctx.Log.Infof("({}) Flow log updated", ctx.Id);
  return {};
}

}  // namespace pm::jobs::background
