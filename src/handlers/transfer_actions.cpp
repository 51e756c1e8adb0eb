/*
 * Restarts, stops, cancels and hides transfers. For the first three, CommonStart loads the row and
 * both partners, a managed server is asked over REST, and the database is written only once that
 * call has succeeded. Stopping and hiding change the row through WriteUnderLock, while restarting
 * and cancelling only add an audit entry. Helpers that return an optional answer end the request
 * when it holds one and let it go on when it is empty.
 */
#include <fmt/format.h>

#include <optional>

#include "handlers/answers.h"
#include "handlers/transfers.h"
#include "model/trace.h"
#include "model/transfer_log.h"
#include "model/user.h"
#include "q37/rest/transfers.h"

namespace pm::handlers {

namespace {

// Matches either host name of a partner, so a transfer logged under the SSL name finds its partner
// as well.
constexpr std::string_view kFindPartner = "SELECT * FROM partners WHERE hostid=$1 OR hostidssl=$1";

// The two ends of a transfer seen from the side that asked for it.
struct Ends {
  std::string requester;
  std::string requested;
  std::int64_t requester_id = 0;
  std::int64_t requested_id = 0;
};

// In the send modes the origin asked for the transfer, in all others the destination did. With
// origin A (number 7) and destination B (number 9), a send gives requester A/7 and requested B/9;
// any other mode gives requester B/9 and requested A/7. Names and numbers must be swapped
// together, since each number belongs to its own host.
Ends EndsOf(const model::TransferLog& row) {
  using q37::RuleMode;
  switch (row.TransferMode) {
    case RuleMode::kSend:
    case RuleMode::kSendMd5:
    case RuleMode::kSendThrough:
    case RuleMode::kSendThroughMd5:
      return {row.OriginHostId, row.DestinationHostId, row.OriginTransferId,
              row.DestinationTransferId};
    default:
      return {row.DestinationHostId, row.OriginHostId, row.DestinationTransferId,
              row.OriginTransferId};
  }
}

// A kQ37 partner counts only when it is a server; a kGwftp partner counts either way.
bool AcceptedForStop(const model::Partner& p) {
  return (p.Type == model::PartnerType::kQ37 && p.IsServer) || p.Type == model::PartnerType::kGwftp;
}

// Wider than the rule for stopping: a kGwsftp partner may take part in a restart but is not asked
// to stop or cancel.
bool AcceptedForRestart(const model::Partner& p) {
  return AcceptedForStop(p) || p.Type == model::PartnerType::kGwsftp;
}

// Used when the call to the managed server fails, which sets it apart from the 500 of a local
// error.
Result BadGateway(const utils::Error& e) {
  // The transfer endpoints leave the content type to the HTTP server.
  return Result{Json{{"message", e.message()}}, 502, {}};
}

// The row of the path's id, or the answer that ends the request.
std::optional<Result> ReadRow(Context& c, model::TransferLog& row) {
  auto id = ParseInt(c.Var("id"), 10, 64);
  if (!id.ok()) return ResourceNotFound();
  if (auto s = c.Db.Get(row, *id); !s.ok()) {
    return db::IsNoRow(s.error()) ? ResourceNotFound() : InternalError(s.error());
  }
  return std::nullopt;
}

std::optional<Result> ReadPartner(Context& c, const std::string& hostid, model::Partner& partner) {
  std::vector<model::Partner> rows;
  if (auto s = c.Db.Select(rows, kFindPartner, hostid); !s.ok()) return InternalError(s.error());
  // A host name in the transfer that no partner bears ends the request with 404. If several match,
  // the first row is taken.
  if (rows.empty()) return ResourceNotFound();
  partner = std::move(rows.front());
  return std::nullopt;
}

struct Target {
  model::TransferLog row;
  Ends ends;
  model::Partner requester;
  model::Partner requested;
};

// The order matters: the ends come from the row, and the partners are looked up by the names of
// the ends. `t` is complete only when the result is empty.
std::optional<Result> CommonStart(Context& c, Target& t) {
  if (auto r = ReadRow(c, t.row)) return r;
  t.ends = EndsOf(t.row);
  if (auto r = ReadPartner(c, t.ends.requester, t.requester)) return r;
  if (auto r = ReadPartner(c, t.ends.requested, t.requested)) return r;
  return std::nullopt;
}

// `row_id` identifies the row in the log, while `number` is the one shown in the text. They differ
// for server actions, which pass the transfer number of the end concerned; hiding passes the row's
// id for both.
model::TraceEntry Entry(const Context& c, std::int64_t row_id, std::int64_t number,
                        const Ends& ends, std::string_view details) {
  auto entry = model::NewTrace(
      c.Session.User ? &*c.Session.User : nullptr, model::AuditAction::kUpdate,
      model::AuditTarget::kTransfer, row_id,
      fmt::format("Transfert {} depuis {} vers {}", number, ends.requester, ends.requested),
      c.clock);
  entry.Details = std::string(details);
  return entry;
}

utils::Result<std::shared_ptr<const q37::rest::RestClient>> ClientOf(
    Context& c, const model::Partner* partner) {
  // A null partner means that neither end can take the request. The error becomes a 500 in
  // StopOrCancel.
  if (partner == nullptr) return utils::Error("Cannot get REST URL for partner ");
  return getRestClient(c.Db, *partner);
}

// Writes one change of the row under its merge lock, on the row as stored
// now: a merge committed since the request read it keeps its columns.
// `change` may refuse the row with an answer.
template <class Change>
Result WriteUnderLock(Context& c, const model::TransferLog& read, Change change,
                      model::TraceEntry entry) {
  OwnTransaction tx(c);
  if (!tx.ok()) return InternalError(tx.error());
  // The lock excludes only those who take the same key, so the key must be built from these four
  // fields. They come from the earlier read, before the row itself is locked.
  if (auto s = model::LockMergeKey(*tx, model::MergeLockKey(read.FileName, read.OriginHostId,
                                                            read.DestinationHostId, read.RuleName));
      !s.ok()) {
    return tx.Fail(s.error());
  }
  model::TransferLog row;
  // Reads the row again and holds it until the transaction ends. Updating from `read` instead
  // would put old values back over a newer merge.
  if (auto s = tx->SelectOne(row, "SELECT * FROM transfer_log WHERE id=$1 FOR UPDATE", read.Id);
      !s.ok()) {
    return db::IsNoRow(s.error()) ? tx.NotFound() : tx.Fail(s.error());
  }
  // `change` edits the fresh row in place. If it returns an answer, nothing has been written yet
  // and the rollback just releases the locks.
  if (auto refused = change(row)) {
    tx.Rollback();
    return std::move(*refused);
  }
  if (auto n = tx->Update(row); !n.ok()) return tx.Fail(n.error());
  if (auto s = c.Db.Insert(entry); !s.ok()) return tx.Fail(s.error());
  if (auto s = tx.Commit(); !s.ok()) return tx.Fail(s.error());
  return Text("Accepted", 202);
}

enum class Control { kStop, kCancel };

Result StopOrCancel(Context& c, Control action) {
  Target t;
  if (auto r = CommonStart(c, t)) return std::move(*r);
  // The requester is preferred, and the requested end is asked only if the requester cannot be.
  // The number must go with the end chosen: with requester number 7 and requested number 9, asking
  // the requested server sends 9.
  const model::Partner* asked = nullptr;
  std::int64_t id = 0;
  if (AcceptedForStop(t.requester)) {
    asked = &t.requester;
    id = t.ends.requester_id;
  } else if (AcceptedForStop(t.requested)) {
    asked = &t.requested;
    id = t.ends.requested_id;
  }
  auto client = ClientOf(c, asked);
  if (!client.ok()) {
    c.log.Errorf("{}", client.error().message());
    return InternalError(client.error());
  }
  q37::rest::TransferControlRequest packet{
      .Requester = t.ends.requester, .Requested = t.ends.requested, .TransferId = id};
  const auto& services = (*client)->Transfers();
  auto sent = action == Control::kStop ? services.Stop(packet) : services.Cancel(packet);
  // A failed call ends here, so neither the row nor the audit trail records the action.
  if (!sent.ok()) return BadGateway(sent.error());
  // Cancelling leaves the row's status alone and records only the demand.
  if (action == Control::kCancel) {
    auto entry = Entry(c, t.row.Id, id, t.ends, "Demande d'annulation du transfert");
    if (auto s = c.Db.Insert(entry); !s.ok()) return InternalError(s.error());
    return Text("Accepted", 202);
  }
  // The status is set at once, on whatever state the row now has; this change never refuses. The
  // old status text is cleared because it described the former state.
  return WriteUnderLock(
      c, t.row,
      [](model::TransferLog& row) -> std::optional<Result> {
        row.Status = q37::TransferStatus::kStopped;
        row.StatusInfo.clear();
        return std::nullopt;
      },
      Entry(c, t.row.Id, id, t.ends, "Demande d'arrêt du transfert"));
}

}  // namespace

Result restartTransfer(Context& c) {
  Target t;
  if (auto r = CommonStart(c, t)) return std::move(*r);
  // Both ends must qualify, where stopping needs only one.
  if (!AcceptedForRestart(t.requester))
    return Text("The requester partner must be a Q37 server", 412);
  if (!AcceptedForRestart(t.requested))
    return Text("The requested partner must be a Q37 server", 412);
  // The restart goes to the requester alone, hence its number in the packet, even when the
  // requested end would qualify too.
  auto client = getRestClient(c.Db, t.requester);
  if (!client.ok()) {
    c.log.Errorf("{}", client.error().message());
    return InternalError(client.error());
  }
  q37::rest::TransferControlRequest packet{.Requester = t.ends.requester,
                                           .Requested = t.ends.requested,
                                           .TransferId = t.ends.requester_id};
  if (auto s = (*client)->Transfers().Restart(packet); !s.ok()) return BadGateway(s.error());
  auto entry = Entry(c, t.row.Id, t.ends.requester_id, t.ends, "Demande de reprise du transfert");
  if (auto s = c.Db.Insert(entry); !s.ok()) return InternalError(s.error());
  return Text("Accepted", 202);
}

Result stopTransfer(Context& c) { return StopOrCancel(c, Control::kStop); }

Result cancelTransfer(Context& c) { return StopOrCancel(c, Control::kCancel); }

Result hideTransfer(Context& c) {
  model::TransferLog read;
  if (auto r = ReadRow(c, read)) return std::move(*r);
  auto hideable = [](const model::TransferLog& row) {
    using q37::TransferStatus;
    return row.Status == TransferStatus::kInterrupted || row.Status == TransferStatus::kError ||
           row.Status == TransferStatus::kStopped;
  };
  constexpr const char* kNotHideable =
      "Only transfers in error, stopped and interrupted states can be hidden";
  // A first test on the unlocked row refuses early, without opening a transaction. The test under
  // the lock is the one that decides.
  if (!hideable(read)) return Text(kNotHideable, 412);
  const Ends ends = EndsOf(read);
  return WriteUnderLock(
      c, read,
      [&](model::TransferLog& row) -> std::optional<Result> {
        // A merge since the first read may have moved the transfer on.
        if (!hideable(row)) return Text(kNotHideable, 412);
        // The row stays in the log; LiveTransferList leaves out rows with this mark.
        row.Hidden = true;
        return std::nullopt;
      },
      Entry(c, read.Id, read.Id, ends, "Transfert masqué de la liste des transferts actifs"));
}

}  // namespace pm::handlers
