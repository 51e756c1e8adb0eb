// The transfer log (one row per hop of a file, as the managed servers report
// it) and the flow log (one row per file of a flow, folded from the transfer
// log by a background job), with the merge of a reported transfer into the
// transfer log.
//
// Their validation messages are English and keyed by field name, unlike the
// rest of the model.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/column_types.h"
#include "db/table_map.h"
#include "model/q37_fields.h"
#include "model/validation.h"
#include "utils/result.h"
#include "utils/time.h"

namespace pm::q37::rest {
struct Transfer;
}

namespace pm::model {

struct TransferLog {
  std::int64_t Id = 0;
  db::NullInt64 FlowLogId;  // set by the flow-log job once folded
  db::NullInt64 FlowId;     // null when the rule belongs to no flow
  std::string FileName;
  db::Json FileInfo;
  std::string RuleName;
  q37::RuleMode TransferMode = q37::RuleMode::kUnknown;
  std::string FlowName;
  db::NullInt64 Origin;  // the partner of OriginHostId, null when none
  std::string OriginHostId;
  std::string OriginApp;  // the origin partner's "appName"
  db::NullInt64 Destination;
  std::string DestinationHostId;
  std::string DestinationApp;
  utils::Time StartTime;
  utils::Time EndTime;
  std::int64_t Duration = 0;  // nanoseconds
  std::int64_t Size = 0;      // 0 or -1 until a size is reported
  double Speed = 0;           // bytes per second, always finite
  q37::TransferStatus Status = q37::TransferStatus::kUnknown;
  std::string StatusInfo;
  // The transfer's id on each end's server; 0 until that end reports it.
  std::int64_t OriginTransferId = 0;
  std::int64_t DestinationTransferId = 0;
  // New or changed and not yet folded into a flow log.
  bool Updated = false;
  // Left out of the transfer lists.
  bool Hidden = false;

  static const db::RecordDesc& Describe();
  static void Register(db::TableMap& map);

  ValidationErrors Validate(db::Executor& ex) const;
  // Turn both times to UTC, then refuse an invalid row with its
  // ValidationErrors.
  utils::Status PreInsert(db::Executor& ex);
  utils::Status PreUpdate(db::Executor& ex);
};

struct FlowLog {
  std::int64_t Id = 0;
  std::string Filename;
  db::NullInt64 FlowId;
  std::string FlowName;
  db::NullInt64 Origin;
  std::string OriginHostId;
  // The destination partners: rows of flow_log_dest, written with the
  // insert only and read back after every read (for a list, one statement
  // for all its flow logs).
  std::vector<std::int64_t> Destinations;
  std::string DestinationHostId;
  utils::Time StartTime;
  utils::Time EndTime;
  std::int64_t Duration = 0;  // nanoseconds
  std::int64_t Size = 0;
  q37::TransferStatus Status = q37::TransferStatus::kUnknown;

  static const db::RecordDesc& Describe();
  static void Register(db::TableMap& map);

  ValidationErrors Validate(db::Executor& ex) const;
  // Times to UTC, then validation. An update neither validates nor rewrites
  // the destination rows.
  utils::Status PreInsert(db::Executor& ex);
  utils::Status PostInsert(db::Executor& ex);
  utils::Status PostGet(db::Executor& ex);
  static utils::Status PostGetAll(db::Executor& ex, std::span<FlowLog> logs);
};

// One destination of a flow log; FlowId is the flow log's id.
struct FlowLogDest {
  std::int64_t FlowId = 0;
  std::int64_t PartnerId = 0;

  static const db::RecordDesc& Describe();
  static void Register(db::TableMap& map);
};

// The advisory-lock key of the merges of one transfer: a hash of its file
// name, origin and destination host ids and rule name. Any code that reads
// a transfer-log row to write it back takes this lock first.
std::int64_t MergeLockKey(std::string_view filename, std::string_view origin_hostid,
                          std::string_view destination_hostid, std::string_view rulename);
std::int64_t MergeLockKey(const q37::rest::Transfer& transfer);
// Takes the lock of `key` until the transaction of `ex` ends.
utils::Status LockMergeKey(db::Executor& ex, std::int64_t key);
// Takes the locks of `keys` in ascending order (each once) in one
// statement, so that two callers cannot deadlock each other.
utils::Status LockMergeKeys(db::Executor& ex, std::vector<std::int64_t> keys);

// Merges one transfer reported by the server of `reporting_hostid` into the
// transfer log and returns the row as stored. It runs in the transaction of
// `ex` (READ COMMITTED, the default), which must be one: the merge holds the
// transfer's advisory lock and its row's lock until that transaction ends,
// so concurrent merges of one transfer leave one row and never undo each
// other. Outside a transaction nothing keeps them apart.
//
// A report of an earlier state (pending, running, interrupted) arriving
// after the done one never moves a done row back, nor changes its times;
// it still sets its end's transfer id and file information. The legs into
// FTP servers are written at most once per transfer: a merge that makes a
// row done again finds those written before.
//
// A validation refusal is returned as ValidationErrors; the FTP destination
// entries written before it stay in the caller's transaction.
utils::Result<TransferLog> SaveTransferLogFromRest(db::Executor& ex,
                                                   const q37::rest::Transfer& transfer,
                                                   std::string_view reporting_hostid);

// Merges several transfers in the caller's transaction, taking their locks
// in ascending key order so that two such batches cannot deadlock each
// other, then reading their rows, the partners of their ends and the flows
// of their rules in one statement each (answers that serve the whole
// batch). Each merge runs in a savepoint of its own: a transfer the merge
// refuses (ValidationErrors) is rolled back to it, FTP legs included,
// logged at ERROR on `log` with the reporting host and the transfer's id,
// and left out; the others go on. The rows come back in the order of
// `transfers`, the refused ones left out. Any other error ends the batch.
utils::Result<std::vector<TransferLog>> SaveTransferLogsFromRest(
    db::Executor& ex, const std::vector<q37::rest::Transfer>& transfers,
    std::string_view reporting_hostid, logging::Logger& log = logging::GetLogger(""));

inline constexpr int kMergeAttempts = db::kTransactionAttempts;

// The same in one transaction of its own on `map`, committed at the end.
// A deadlock or serialization failure rolls it back and runs the whole
// batch again, up to `attempts` times in all; any other error rolls back
// and is returned.
utils::Result<std::vector<TransferLog>> SaveTransferLogsInTransaction(
    db::TableMap& map, const std::vector<q37::rest::Transfer>& transfers,
    std::string_view reporting_hostid, logging::Logger& log = logging::GetLogger(""),
    int attempts = kMergeAttempts);

}  // namespace pm::model
