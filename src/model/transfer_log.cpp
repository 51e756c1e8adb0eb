#include "model/transfer_log.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <tuple>

#include "model/destinations.h"
#include "q37/rest/transfers.h"

namespace pm::model {
namespace {

using q37::TransferStatus;
using q37::rest::Transfer;
using utils::Status;

// What the merge reads of a partner; an FTP leg's query adds the name of
// the no-op rule that feeds it, and the batch's query of legs the hop's
// destination and flow it belongs to.
struct PartnerRef {
  std::int64_t Id = 0;
  db::NullString AppName;
  std::string HostId;
  std::string HostIdSsl;
  std::string RuleName;
  std::int64_t From = 0;
  std::int64_t FlowId = 0;

  static const db::RecordDesc& Describe() {
    static const auto desc = db::RecordDesc::Of<PartnerRef>(
        "PartnerRef", {
                          PM_FIELD(PartnerRef, Id),
                          PM_FIELD(PartnerRef, AppName),
                          PM_FIELD(PartnerRef, HostId),
                          PM_FIELD(PartnerRef, HostIdSsl).NullAsZero(),
                          PM_FIELD(PartnerRef, RuleName),
                          PM_FIELD(PartnerRef, From).Column("from_id"),
                          PM_FIELD(PartnerRef, FlowId).Column("flow_id"),
                      });
    return desc;
  }
};

// A rule's flow; the batch query adds the rule's name.
struct FlowRef {
  std::int64_t Id = 0;
  std::string Name;
  std::string RuleName;

  static const db::RecordDesc& Describe() {
    static const auto desc = db::RecordDesc::Of<FlowRef>("FlowRef", {
                                                                        PM_FIELD(FlowRef, Id),
                                                                        PM_FIELD(FlowRef, Name),
                                                                        PM_FIELD(FlowRef, RuleName),
                                                                    });
    return desc;
  }
};

constexpr std::string_view kFindRow =
    "SELECT * FROM transfer_log WHERE filename=$1 AND origin_hostid=$2 AND destination_hostid=$3 "
    "AND rulename=$4 AND origin_transfer_id IN ($5, 0) AND destination_transfer_id IN ($5, 0) "
    "LIMIT 1 FOR UPDATE";
// The rows of several transfers at once, each found and locked as kFindRow
// finds one: the row's columns only, in no order.
constexpr std::string_view kFindRows =
    "SELECT l.* FROM unnest($1::text[], $2::text[], $3::text[], $4::text[], $5::bigint[]) AS "
    "b(filename, origin, destination, rule, id) CROSS JOIN LATERAL (SELECT * FROM transfer_log "
    "WHERE filename=b.filename AND origin_hostid=b.origin AND destination_hostid=b.destination "
    "AND rulename=b.rule AND origin_transfer_id IN (b.id, 0) AND destination_transfer_id IN "
    "(b.id, 0) LIMIT 1 FOR UPDATE) l";
constexpr std::string_view kFindFlows =
    "SELECT flows.id, flows.name, rules.name AS rulename FROM flows JOIN rules ON "
    "flows.id=rules.flow_id WHERE rules.name = ANY($1::text[]) ORDER BY rules.id";
constexpr std::string_view kFindPartners =
    "SELECT p.id, p.additional_data->>'appName' as appName, p.hostid, p.hostidssl FROM partners "
    "p WHERE hostid = ANY($1::text[]) OR hostidssl = ANY($1::text[]) ORDER BY p.id";
constexpr std::string_view kLockKeys =
    "SELECT pg_advisory_xact_lock(k) FROM unnest($1::bigint[]) WITH ORDINALITY AS u(k, n) ORDER "
    "BY n";
constexpr std::string_view kFindFlow =
    "SELECT flows.id, flows.name FROM flows JOIN rules ON flows.id=rules.flow_id where "
    "rules.name=$1";
constexpr std::string_view kFindPartner =
    "SELECT p.id, p.additional_data->>'appName' as appName, p.hostid, p.hostidssl\n"
    "\tFROM partners p\n"
    "\tWHERE hostid=$1 OR hostidssl=$1";
// A leg already written for the hop's transfer: its file and ends, its
// no-op rule and the start the hop's end gave it.
constexpr std::string_view kFindLeg =
    "SELECT count(*) FROM transfer_log WHERE filename=$1 AND origin_hostid=$2 AND "
    "destination_hostid=$3 "
    "AND rulename=$4 AND origin_transfer_id=0 AND destination_transfer_id=0 AND starttime=$5";
constexpr std::string_view kFindFtpLegs =
    "SELECT p.id as id, p.additional_data->>'appName' as appName, p.hostid as hostid, r.name as "
    "rulename\n"
    "FROM partners p\n"
    "JOIN rules AS r ON r.destination_id = p.id\n"
    "WHERE p.type='ftp' AND p.is_server=$1 AND r.origin_id=$2 AND r.flow_id=$3 AND "
    "r.mode='noop'";
// The legs of several hops at once, by the host id of the hop's destination
// and its rule, each resolved as the batch's reads resolve them (the
// partner of lowest id, the flow of the rule of lowest id, 0 for none).
constexpr std::string_view kFindFtpLegsOf =
    "SELECT d.id AS from_id, f.flow_id, p.id, p.additional_data->>'appName' AS appName, "
    "p.hostid, r.name AS rulename FROM unnest($1::text[], $2::text[]) AS b(host, rule) "
    "CROSS JOIN LATERAL (SELECT id FROM partners WHERE hostid=b.host OR hostidssl=b.host "
    "ORDER BY id LIMIT 1) d CROSS JOIN LATERAL (SELECT coalesce((SELECT rules.flow_id FROM "
    "flows JOIN rules ON flows.id=rules.flow_id WHERE rules.name=b.rule ORDER BY rules.id LIMIT "
    "1), 0) AS flow_id) f JOIN rules r ON r.origin_id=d.id AND r.flow_id=f.flow_id AND "
    "r.mode='noop' JOIN partners p ON p.id=r.destination_id AND p.type='ftp' AND p.is_server";

std::int64_t Value(const db::NullInt64& v) { return v.Valid ? v.Int64 : 0; }

// A speed that a row may hold: a transfer that took no time, or whose end
// lies before its start, has none.
double StoredSpeed(double speed, utils::Duration duration) {
  return duration.count() > 0 && std::isfinite(speed) ? speed : 0;
}

bool SameInstant(const utils::Time& a, const utils::Time& b) {
  // The database keeps microseconds.
  return a.RoundMicro() == b.RoundMicro();
}

// The four texts that name a transfer's row.
using RowName = std::tuple<std::string, std::string, std::string, std::string>;

RowName NameOf(const Transfer& t) { return {t.Filename, t.Origin, t.Destination, t.Rule}; }
RowName NameOf(const TransferLog& r) {
  return {r.FileName, r.OriginHostId, r.DestinationHostId, r.RuleName};
}

// One end of the row: its partner and application, and the transfer id
// when the reporting server is that partner.
struct End {
  db::NullInt64* partner;
  std::string* app;
  std::int64_t* transfer_id;
};

// The merges of one batch, in the caller's transaction. Prepare takes the
// batch's locks and reads what the merges need in a few statements sent
// together: the rows of the transfers, the partners of their ends and the
// flows of their rules; the answers serve the whole batch. Merge then
// merges one transfer into `row`, its writes sent with Queue: in a
// pipeline, `row` and the batch must live until the pipeline has ended.
class BatchMerge {
 public:
  BatchMerge(const std::vector<Transfer>& transfers, std::string_view reporting_hostid)
      : transfers_(transfers), reporting_(reporting_hostid) {}

  Status Prepare(db::Executor& ex);
  Status Merge(db::Executor& ex, std::size_t i, TransferLog& row);

 private:
  Status FindRows(db::Executor& ex);
  Status FindPartners(db::Executor& ex);
  Status FindFlows(db::Executor& ex);
  void TakeRows();
  void TakePartners();
  void TakeFlows();
  Status FindLegs(db::Executor& ex);
  void TakeLegs();
  utils::Result<std::optional<PartnerRef>> Partner(db::Executor& ex, const std::string& hostid);
  Status ResolveEnd(db::Executor& ex, const std::string& hostid, const End& end,
                    std::int64_t transfer_id, bool& updated);
  Status ResolvePartners(db::Executor& ex, TransferLog& row, std::int64_t transfer_id);
  Status FindFlow(db::Executor& ex, TransferLog& row);
  Status AddFtpEntries(db::Executor& ex, const TransferLog& row);

  const std::vector<Transfer>& transfers_;
  std::string_view reporting_;
  // The rows read by Prepare, for the names only one transfer of the batch
  // has: a row that another merge of the batch may have written since is
  // read again.
  std::map<RowName, std::optional<TransferLog>> found_;
  std::set<RowName> written_;
  std::map<std::string, std::optional<PartnerRef>> partners_;
  std::map<std::string, std::optional<FlowRef>> flows_;
  std::map<std::pair<std::int64_t, std::int64_t>, std::vector<PartnerRef>> legs_;
  // The answers of Prepare's reads, and the legs written.
  std::vector<TransferLog> rows_read_;
  std::vector<PartnerRef> partners_read_;
  std::vector<FlowRef> flows_read_;
  std::vector<PartnerRef> legs_read_;
  std::set<std::pair<std::string, std::string>> hops_;  // destination, rule
  std::set<std::string> hosts_;
  std::set<std::string> rules_;
  std::deque<TransferLog> legs_written_;
};

Status BatchMerge::Prepare(db::Executor& ex) {
  std::vector<std::int64_t> keys;
  keys.reserve(transfers_.size());
  for (const Transfer& t : transfers_) keys.push_back(MergeLockKey(t));
  // Until the caller's transaction ends, no other merge of these transfers
  // reads their rows, and nobody else writes the rows read here.
  PM_TRY(LockMergeKeys(ex, std::move(keys)));
  PM_TRY(FindRows(ex));
  PM_TRY(FindPartners(ex));
  PM_TRY(FindFlows(ex));
  PM_TRY(FindLegs(ex));
  // In a pipeline: one wait for the locks and the four reads.
  PM_TRY(ex.Wait());
  TakeRows();
  TakePartners();
  TakeFlows();
  TakeLegs();
  return {};
}

Status BatchMerge::FindRows(db::Executor& ex) {
  std::map<RowName, int> count;
  for (const Transfer& t : transfers_) ++count[NameOf(t)];
  std::vector<std::string> files, origins, destinations, rules;
  std::vector<std::int64_t> ids;
  for (const Transfer& t : transfers_) {
    if (count[NameOf(t)] != 1) continue;
    found_.emplace(NameOf(t), std::nullopt);
    files.push_back(t.Filename);
    origins.push_back(t.Origin);
    destinations.push_back(t.Destination);
    rules.push_back(t.Rule);
    ids.push_back(t.Id);
  }
  if (ids.empty()) return {};
  return ex.SelectQueued(rows_read_, kFindRows,
                         {db::Arg::TextArray(files), db::Arg::TextArray(origins),
                          db::Arg::TextArray(destinations), db::Arg::TextArray(rules), ids});
}

void BatchMerge::TakeRows() {
  for (TransferLog& row : rows_read_) {
    auto it = found_.find(NameOf(row));
    if (it != found_.end()) it->second = std::move(row);
  }
  rows_read_.clear();
}

Status BatchMerge::FindPartners(db::Executor& ex) {
  for (const Transfer& t : transfers_) {
    // An empty host id names no partner (it would match partners without
    // an SSL host id).
    if (!t.Origin.empty()) hosts_.insert(t.Origin);
    if (!t.Destination.empty()) hosts_.insert(t.Destination);
  }
  if (hosts_.empty()) return {};
  return ex.SelectQueued(partners_read_, kFindPartners,
                         {db::Arg::TextArray({hosts_.begin(), hosts_.end()})});
}

void BatchMerge::TakePartners() {
  for (const std::string& host : hosts_) {
    auto& answer = partners_[host];
    for (const PartnerRef& p : partners_read_) {
      if (p.HostId == host || p.HostIdSsl == host) {
        answer = p;
        break;
      }
    }
  }
  partners_read_.clear();
}

Status BatchMerge::FindFlows(db::Executor& ex) {
  // Asked with the rows, before knowing which are new (only those need
  // their flow).
  for (const Transfer& t : transfers_) rules_.insert(t.Rule);
  if (rules_.empty()) return {};
  return ex.SelectQueued(flows_read_, kFindFlows,
                         {db::Arg::TextArray({rules_.begin(), rules_.end()})});
}

void BatchMerge::TakeFlows() {
  for (const std::string& name : rules_) flows_[name];
  for (FlowRef& flow : flows_read_) {
    auto& answer = flows_[flow.RuleName];
    if (!answer) answer = std::move(flow);
  }
  flows_read_.clear();
}

Status BatchMerge::FindLegs(db::Executor& ex) {
  // Only a hop reported done writes its legs.
  std::vector<std::string> hosts, rules;
  for (const Transfer& t : transfers_) {
    if (t.Status != TransferStatus::kDone || t.Destination.empty()) continue;
    if (hops_.emplace(t.Destination, t.Rule).second) {
      hosts.push_back(t.Destination);
      rules.push_back(t.Rule);
    }
  }
  if (hosts.empty()) return {};
  return ex.SelectQueued(legs_read_, kFindFtpLegsOf,
                         {db::Arg::TextArray(hosts), db::Arg::TextArray(rules)});
}

// The legs of each hop asked, under the key AddFtpEntries looks for: the
// hop's destination partner and flow as the other reads gave them (two hops
// may share one). A row found with another flow asks for its own.
void BatchMerge::TakeLegs() {
  std::map<std::pair<std::int64_t, std::int64_t>, std::vector<PartnerRef>> read;
  for (PartnerRef& leg : legs_read_) {
    auto& legs = read[{leg.From, leg.FlowId}];
    const bool known = std::any_of(legs.begin(), legs.end(), [&leg](const PartnerRef& l) {
      return l.Id == leg.Id && l.RuleName == leg.RuleName;
    });
    if (!known) legs.push_back(std::move(leg));
  }
  legs_read_.clear();
  for (const auto& [host, rule] : hops_) {
    const auto partner = partners_.find(host);
    const auto flow = flows_.find(rule);
    if (partner == partners_.end() || !partner->second) continue;
    const std::int64_t flow_id = flow != flows_.end() && flow->second ? flow->second->Id : 0;
    const std::pair key(partner->second->Id, flow_id);
    legs_.emplace(key, read[key]);
  }
}

utils::Result<std::optional<PartnerRef>> BatchMerge::Partner(db::Executor& ex,
                                                             const std::string& hostid) {
  if (auto it = partners_.find(hostid); it != partners_.end()) return it->second;
  PartnerRef p;
  std::optional<PartnerRef> answer;
  Status found = ex.SelectOne(p, kFindPartner, hostid);
  if (found.ok()) {
    answer = std::move(p);
  } else if (!db::IsNoRow(found.error())) {
    return std::move(found).error();
  }
  partners_[hostid] = answer;
  return answer;
}

Status BatchMerge::ResolveEnd(db::Executor& ex, const std::string& hostid, const End& end,
                              std::int64_t transfer_id, bool& updated) {
  *end.partner = db::NullInt64();
  end.app->clear();
  if (hostid.empty()) return {};
  PM_TRY_ASSIGN(std::optional<PartnerRef> p, Partner(ex, hostid));
  if (!p) return {};
  *end.partner = db::NullInt64(p->Id);
  *end.app = p->AppName.String;
  if (!reporting_.empty() && (reporting_ == p->HostId || reporting_ == p->HostIdSsl)) {
    updated = true;
    *end.transfer_id = transfer_id;
  }
  return {};
}

Status BatchMerge::ResolvePartners(db::Executor& ex, TransferLog& row, std::int64_t transfer_id) {
  PM_TRY(ResolveEnd(ex, row.OriginHostId, {&row.Origin, &row.OriginApp, &row.OriginTransferId},
                    transfer_id, row.Updated));
  return ResolveEnd(ex, row.DestinationHostId,
                    {&row.Destination, &row.DestinationApp, &row.DestinationTransferId},
                    transfer_id, row.Updated);
}

Status BatchMerge::FindFlow(db::Executor& ex, TransferLog& row) {
  auto it = flows_.find(row.RuleName);
  if (it == flows_.end()) {
    FlowRef flow;
    std::optional<FlowRef> answer;
    Status found = ex.SelectOne(flow, kFindFlow, row.RuleName);
    if (found.ok()) {
      answer = std::move(flow);
    } else if (!db::IsNoRow(found.error())) {
      return found;
    }
    it = flows_.emplace(row.RuleName, std::move(answer)).first;
  }
  if (it->second) {
    row.FlowId = db::NullInt64(it->second->Id);
    row.FlowName = it->second->Name;
  }
  return {};
}

// The legs into plain FTP servers that the row's destination feeds through
// no-op rules of its flow: no server reports them, so the hop that feeds
// them writes them once it is done.
Status BatchMerge::AddFtpEntries(db::Executor& ex, const TransferLog& row) {
  const auto key = std::pair(Value(row.Destination), Value(row.FlowId));
  auto known = legs_.find(key);
  if (known == legs_.end()) {
    std::vector<PartnerRef> legs;
    PM_TRY(ex.Select(legs, kFindFtpLegs, true, key.first, key.second));
    known = legs_.emplace(key, std::move(legs)).first;
  }
  const utils::Time at = row.EndTime.Add(std::chrono::seconds(1));
  for (const PartnerRef& leg : known->second) {
    // Under the hop's merge lock: a report that makes the hop done again
    // finds the leg the first one wrote.
    std::int64_t written = 0;
    PM_TRY(ex.SelectOne(written, kFindLeg, row.FileName, row.DestinationHostId, leg.HostId,
                        leg.RuleName, at.UTC()));
    if (written > 0) continue;
    TransferLog& entry = legs_written_.emplace_back();
    entry.FlowLogId = row.FlowLogId;
    entry.FlowId = row.FlowId;
    entry.FileName = row.FileName;
    entry.FileInfo = row.FileInfo;
    entry.FlowName = row.FlowName;
    entry.Origin = row.Destination;
    entry.OriginHostId = row.DestinationHostId;
    entry.OriginApp = row.DestinationApp;
    entry.Destination = db::NullInt64(leg.Id);
    entry.DestinationHostId = leg.HostId;
    entry.DestinationApp = leg.AppName.String;
    entry.RuleName = leg.RuleName;
    entry.StartTime = at;
    entry.EndTime = at;
    entry.Duration = row.Duration;
    entry.Status = TransferStatus::kDone;
    entry.Updated = true;
    written_.insert(NameOf(entry));
    PM_TRY(ex.InsertQueued(entry));
  }
  return {};
}

// The merge order of a batch: ascending lock keys, reports of one transfer
// in their given order.
std::vector<std::size_t> LockOrder(const std::vector<Transfer>& transfers) {
  std::vector<std::int64_t> keys(transfers.size());
  for (std::size_t i = 0; i < transfers.size(); ++i) keys[i] = MergeLockKey(transfers[i]);
  std::vector<std::size_t> order(transfers.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  return order;
}

void ToUTC(utils::Time& t) { t = t.UTC(); }

// A report of a state that comes before done: one that arrives after the
// done one is late, and says nothing new.
bool BeforeDone(TransferStatus s) {
  return s == TransferStatus::kToSubmit || s == TransferStatus::kRunning ||
         s == TransferStatus::kInterrupted;
}

}  // namespace

// --- transfer log -------------------------------------------------------------

const db::RecordDesc& TransferLog::Describe() {
  // Every column but the key and the file information may hold NULL (rows
  // written by the managed servers' history and by older versions): NULL
  // reads as the empty value.
  static const auto desc = db::RecordDesc::Of<TransferLog>(
      "TransferLog",
      {
          // clang-format off
          PM_FIELD(TransferLog, Id).Json("id"),
          PM_FIELD(TransferLog, FlowLogId).Column("flow_log_id").NoJson().Type("bigint"),
          PM_FIELD(TransferLog, FlowId).Column("flow_id").Json("flow_id").Type("bigint"),
          PM_FIELD(TransferLog, FileName).Json("filename").NullAsZero(),
          PM_FIELD(TransferLog, FileInfo).Json("fileinfo").Type("json NOT NULL DEFAULT '{}'"),
          PM_FIELD(TransferLog, RuleName).Json("rulename").NullAsZero(),
          PM_FIELD(TransferLog, TransferMode).Column("transfer_mode").Json("transferMode").NullAsZero(),
          PM_FIELD(TransferLog, FlowName).Json("flowname").NullAsZero(),
          PM_FIELD(TransferLog, Origin).Column("origin_id").Json("origin").Type("bigint"),
          PM_FIELD(TransferLog, OriginHostId).Column("origin_hostid").Json("originHostid").NullAsZero(),
          PM_FIELD(TransferLog, OriginApp).Column("origin_app").Json("origin_app").NullAsZero(),
          PM_FIELD(TransferLog, Destination).Column("destination_id").Json("destination").Type("bigint"),
          PM_FIELD(TransferLog, DestinationHostId).Column("destination_hostid").Json("destinationHostid").NullAsZero(),
          PM_FIELD(TransferLog, DestinationApp).Column("destination_app").Json("destination_app").NullAsZero(),
          PM_FIELD(TransferLog, StartTime).Json("starttime").NullAsZero(),
          PM_FIELD(TransferLog, EndTime).Json("endtime").NullAsZero(),
          PM_FIELD(TransferLog, Duration).Json("duration").NullAsZero(),
          PM_FIELD(TransferLog, Size).Json("size").NullAsZero(),
          PM_FIELD(TransferLog, Speed).Json("speed").NullAsZero(),
          PM_FIELD(TransferLog, Status).Json("status").NullAsZero(),
          PM_FIELD(TransferLog, StatusInfo).Json("status_info").NullAsZero(),
          PM_FIELD(TransferLog, OriginTransferId).Column("origin_transfer_id").Json("origin_transfer_id").NullAsZero(),
          PM_FIELD(TransferLog, DestinationTransferId).Column("destination_transfer_id").Json("destination_transfer_id").NullAsZero(),
          PM_FIELD(TransferLog, Updated).NoJson().NoCsv().NullAsZero(),
          PM_FIELD(TransferLog, Hidden).NoJson().NoCsv().NullAsZero(),
          // clang-format on
      });
  return desc;
}

void TransferLog::Register(db::TableMap& map) {
  map.AddTable<TransferLog>("transfer_log").SetKeys(true, {"Id"});
}

ValidationErrors TransferLog::Validate(db::Executor& ex) const {
  Validator v(ex, *this);
  v.NotEmpty(FileName, "FileName", "FileName cannot be empty string");
  v.NotEmpty(RuleName, "RuleName", "RuleName cannot be empty string");
  v.NotEmpty(OriginHostId, "OriginHostId", "OriginHostId cannot be empty string");
  v.NotEmpty(DestinationHostId, "DestinationHostId", "DestinationHostId cannot be empty string");
  v.InUTC(StartTime, "StartTime", "StartTime should be in UTC");
  v.InUTC(EndTime, "EndTime", "EndTime should be in UTC");
  v.After(EndTime, StartTime, "EndTime", "EndTime cannot be before StartTime");
  return v.Errors();
}

Status TransferLog::PreInsert(db::Executor& ex) {
  ToUTC(StartTime);
  ToUTC(EndTime);
  if (!std::isfinite(Speed)) Speed = 0;
  return Validate(ex).ToStatus();
}

Status TransferLog::PreUpdate(db::Executor& ex) { return PreInsert(ex); }

// --- flow log ------------------------------------------------------------------

const db::RecordDesc& FlowLog::Describe() {
  // As in the transfer log, NULL reads as the empty value.
  static const auto desc = db::RecordDesc::Of<FlowLog>(
      "FlowLog", {
                     // clang-format off
          PM_FIELD(FlowLog, Id).Json("id"),
          PM_FIELD(FlowLog, Filename).Json("filename").NullAsZero(),
          PM_FIELD(FlowLog, FlowId).Column("flow_id").Json("flow_id").Type("bigint"),
          PM_FIELD(FlowLog, FlowName).Json("flowname").NullAsZero(),
          PM_FIELD(FlowLog, Origin).Column("origin_id").Json("origin_id").Type("bigint"),
          PM_FIELD(FlowLog, OriginHostId).Column("origin_hostid").Json("origin_hostid").NullAsZero(),
          PM_FIELD(FlowLog, Destinations).NotStored().Json("destinations").NoCsv(),
          PM_FIELD(FlowLog, DestinationHostId).Column("destination_hostid").Json("destination_hostid").NullAsZero(),
          PM_FIELD(FlowLog, StartTime).Json("starttime").NullAsZero(),
          PM_FIELD(FlowLog, EndTime).Json("endtime").NullAsZero(),
          PM_FIELD(FlowLog, Duration).Json("duration").NullAsZero(),
          PM_FIELD(FlowLog, Size).Json("size").NullAsZero(),
          PM_FIELD(FlowLog, Status).Json("status").NullAsZero(),
                     // clang-format on
                 });
  return desc;
}

void FlowLog::Register(db::TableMap& map) {
  map.AddTable<FlowLog>("flow_log").SetKeys(true, {"Id"});
}

ValidationErrors FlowLog::Validate(db::Executor& ex) const {
  Validator v(ex, *this);
  v.NotEmpty(Filename, "Filename", "Filename cannot be empty string");
  v.NotInList(Value(Origin), Destinations, "Destinations", "Origin cannot be in Destinations");
  v.InUTC(StartTime, "StartTime", "StartTime should be in UTC");
  v.InUTC(EndTime, "EndTime", "EndTime should be in UTC");
  v.After(EndTime, StartTime, "EndTime", "EndTime cannot be before StartTime");
  v.IsPositive(Duration, "Duration", "Duration cannot be negative");
  return v.Errors();
}

Status FlowLog::PreInsert(db::Executor& ex) {
  ToUTC(StartTime);
  ToUTC(EndTime);
  return Validate(ex).ToStatus();
}

Status FlowLog::PostInsert(db::Executor& ex) {
  for (std::int64_t partner : Destinations) {
    FlowLogDest dest{Id, partner};
    PM_TRY(ex.Insert(dest));
  }
  return {};
}

Status FlowLog::PostGet(db::Executor& ex) {
  return ex.Select(Destinations, "SELECT partner_id FROM flow_log_dest WHERE flow_id=$1", Id);
}

Status FlowLog::PostGetAll(db::Executor& ex, std::span<FlowLog> logs) {
  return FillDestinations(ex, ex.map().TableName<FlowLogDest>(), logs);
}

const db::RecordDesc& FlowLogDest::Describe() {
  static const auto desc = db::RecordDesc::Of<FlowLogDest>(
      "FlowLogDest", {
                         PM_FIELD(FlowLogDest, FlowId).Column("flow_id").NoJson(),
                         PM_FIELD(FlowLogDest, PartnerId).Column("partner_id").NoJson(),
                     });
  return desc;
}

void FlowLogDest::Register(db::TableMap& map) {
  map.AddTable<FlowLogDest>("flow_log_dest").SetKeys(false, {"flow_id", "partner_id"});
}

// --- the merge -------------------------------------------------------------------

std::int64_t MergeLockKey(std::string_view filename, std::string_view origin_hostid,
                          std::string_view destination_hostid, std::string_view rulename) {
  // 64-bit FNV-1a over the four texts, each preceded by its length so that
  // no two tuples share an input.
  std::uint64_t h = 14695981039346656037ull;
  auto mix = [&h](unsigned char c) {
    h ^= c;
    h *= 1099511628211ull;
  };
  for (std::string_view part : {filename, origin_hostid, destination_hostid, rulename}) {
    std::uint64_t n = part.size();
    for (int i = 0; i < 8; ++i, n >>= 8) mix(static_cast<unsigned char>(n & 0xff));
    for (char c : part) mix(static_cast<unsigned char>(c));
  }
  return static_cast<std::int64_t>(h);
}

std::int64_t MergeLockKey(const Transfer& t) {
  return MergeLockKey(t.Filename, t.Origin, t.Destination, t.Rule);
}

Status LockMergeKey(db::Executor& ex, std::int64_t key) {
  return ex.Queue("SELECT pg_advisory_xact_lock($1)", {key}, nullptr);
}

Status LockMergeKeys(db::Executor& ex, std::vector<std::int64_t> keys) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  if (keys.empty()) return {};
  if (keys.size() == 1) return LockMergeKey(ex, keys[0]);
  return ex.Queue(kLockKeys, {keys}, nullptr);
}

namespace {

Status BatchMerge::Merge(db::Executor& ex, std::size_t i, TransferLog& row) {
  const Transfer& t = transfers_[i];
  const RowName name = NameOf(t);
  row = TransferLog();
  bool is_new = false;
  auto prepared = written_.count(name) ? found_.end() : found_.find(name);
  written_.insert(name);
  Status found;
  if (prepared != found_.end()) {
    if (prepared->second) {
      row = *prepared->second;
    } else {
      found = db::NoRow();
    }
  } else {
    found = ex.SelectOne(row, kFindRow, t.Filename, t.Origin, t.Destination, t.Rule, t.Id);
  }
  if (found.ok()) {
    PM_TRY(ResolvePartners(ex, row, t.Id));
    row.FileInfo.Merge(db::Json(t.FileInfo));
  } else if (db::IsNoRow(found.error())) {
    is_new = true;
    row.Updated = true;
    row.FileName = t.Filename;
    row.RuleName = t.Rule;
    row.OriginHostId = t.Origin;
    row.DestinationHostId = t.Destination;
    row.TransferMode = t.TransferMode;
    row.FileInfo = db::Json(t.FileInfo);
    PM_TRY(FindFlow(ex, row));
    PM_TRY(ResolvePartners(ex, row, t.Id));
  } else {
    return std::move(found).error();
  }

  // A late report of an earlier state never moves a done row back (nor
  // its times); its end's transfer id and file information still count.
  const bool late = row.Status == TransferStatus::kDone && BeforeDone(t.Status);
  if (!late && !SameInstant(row.EndTime, t.EndTime)) {
    row.Updated = true;
    row.StartTime = t.StartTime;
    row.EndTime = t.EndTime;
    row.Duration = t.Duration.count();
  }
  if (!late && row.Status != t.Status) {
    row.Updated = true;
    row.Status = t.Status;
    row.StatusInfo = t.StatusInfo;
    if (row.Status == TransferStatus::kCanceled) row.Hidden = true;
    if (row.Status == TransferStatus::kDone && row.Origin.Valid) PM_TRY(AddFtpEntries(ex, row));
  }
  if ((row.Size == 0 || row.Size == -1) && row.Size != t.Size) {
    row.Updated = true;
    row.Size = t.Size;
    row.Speed = StoredSpeed(t.Speed, t.Duration);
  }

  if (is_new) return ex.InsertQueued(row);
  if (row.Updated) return ex.UpdateQueued(row);
  return {};
}

}  // namespace

utils::Result<TransferLog> SaveTransferLogFromRest(db::Executor& ex, const Transfer& t,
                                                   std::string_view reporting_hostid) {
  const std::vector<Transfer> one{t};
  BatchMerge merge(one, reporting_hostid);
  TransferLog row;
  db::Pipeline pipe = ex.StartPipeline();
  PM_TRY(merge.Prepare(ex));
  PM_TRY(merge.Merge(ex, 0, row));
  PM_TRY(pipe.Finish());
  return row;
}

utils::Result<std::vector<TransferLog>> SaveTransferLogsFromRest(
    db::Executor& ex, const std::vector<Transfer>& transfers, std::string_view reporting_hostid,
    logging::Logger& log) {
  if (transfers.empty()) return std::vector<TransferLog>();
  if (!ex.in_transaction()) return utils::Error("A savepoint needs a transaction");
  BatchMerge merge(transfers, reporting_hostid);
  const std::vector<std::size_t> order = LockOrder(transfers);
  std::vector<std::optional<TransferLog>> merged(transfers.size());
  // The batch's statements go out together, waiting only for the reads the
  // merges need: the writes and savepoints are waited for at the end.
  // Declared after what the answers are written into, so it ends first.
  db::Pipeline pipe = ex.StartPipeline();
  PM_TRY(merge.Prepare(ex));
  PM_TRY(db::EachInSavepoint(
      ex, order.size(),
      [&](std::size_t k, db::Executor& sp) -> Status {
        return merge.Merge(sp, order[k], merged[order[k]].emplace());
      },
      [&](std::size_t k, const utils::Error& e) {
        merged[order[k]].reset();
        if (!e.Is<ValidationErrors>()) return false;
        log.Errorf("Transfer {} reported by {} refused and skipped: {}", transfers[order[k]].Id,
                   reporting_hostid, e.message());
        return true;
      }));
  PM_TRY(pipe.Finish());
  std::vector<TransferLog> rows;
  rows.reserve(transfers.size());
  for (auto& row : merged) {
    if (row) rows.push_back(std::move(*row));
  }
  return rows;
}

utils::Result<std::vector<TransferLog>> SaveTransferLogsInTransaction(
    db::TableMap& map, const std::vector<Transfer>& transfers, std::string_view reporting_hostid,
    logging::Logger& log, int attempts) {
  return db::InTransaction(
      map,
      [&](db::Transaction& tx) {
        return SaveTransferLogsFromRest(tx, transfers, reporting_hostid, log);
      },
      attempts);
}

}  // namespace pm::model
