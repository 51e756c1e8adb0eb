#include "jobs/background/history.h"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "db/pq.h"
#include "jobs/background/dates.h"
#include "model/transfer_log.h"
#include "q37/rest/client.h"
#include "q37/rest/pool.h"
#include "q37/rest/transfers.h"

namespace pm::jobs::background {
namespace {

using q37::TransferStatus;
using q37::rest::Transfer;
using utils::Error;
using utils::Status;

constexpr std::string_view kServers =
    "SELECT * FROM partners WHERE type IN ('q37', 'gwftp', 'gwsftp') AND is_server=true AND "
    "is_external=false";

bool Ended(TransferStatus s) { return s == TransferStatus::kError || s == TransferStatus::kDone; }

}  // namespace

Status ImportServerHistory(JobContext& ctx, const model::Partner& server, utils::Duration limit) {
  const std::string& host = server.HostId;
  ctx.Log.Infof("({}) Updating server {} history", ctx.Id, host);

  auto url = server.RestURL(ctx.Db);
  if (!url.ok()) {
    return url.error().WithMessage(
        fmt::format("Cannot create a job to update server {}: {}", host, url.error().message()));
  }
  auto client = q37::rest::ClientPool().Get(*url);
  if (!client.ok()) {
    return client.error().WithMessage(
        fmt::format("Cannot create a job to update server {}: {}", host, client.error().message()));
  }

  db::NullTime last;
  if (Status s =
          ctx.Db.SelectOne(last, "SELECT last_log_sync from partners where hostid = $1", host);
      !s.ok()) {
    return s.error().WithMessage(
        fmt::format("Error getting last_log_sync for {}: {}", host, s.error().message()));
  }
  // Never synchronised: the whole history (the zero instant).
  utils::Time since;
  if (last.Valid) since = MaxDate(last.Time, ctx.Clock.Now().Add(-limit));
  ctx.Log.Debugf("({}) Getting transfers since {} for {}", ctx.Id, since.RFC3339Nano(), host);

  q37::rest::ListTransferRequest filter;
  filter.Limit = kHistoryPageSize;
  filter.AllStatus = true;
  filter.StartAfter = since;
  filter.StartBefore = ctx.Clock.Now();
  utils::Time next = ctx.Clock.Now();

  q37::rest::TransferPager pager((*client)->Transfers(), filter, ctx.Log);
  for (;;) {
    auto page = pager.Next();
    if (!page.ok()) {
      return page.error().WithMessage(
          fmt::format("({}) An error occured executing a REST request to server {} history: {}",
                      ctx.Id, host, page.error().message()));
    }
    if (page->empty()) break;
    std::vector<Transfer> ended;
    for (Transfer& t : *page) {
      if (Ended(t.Status)) {
        ended.push_back(std::move(t));
      } else {
        next = MinDate(next, t.StartTime);
      }
    }
    if (ended.empty()) continue;
    // A short transaction per page: no merged row stays locked while the
    // other pages and servers are asked.
    // A transfer the merge refuses is logged with its ids and skipped. The
    // page need not reach the disk before the next is asked: the durable
    // write of last_log_sync after the last page flushes every page before
    // it, and a crash before that leaves last_log_sync to ask them again.
    auto merged =
        db::InTransaction(ctx.Db.map(), [&](db::Transaction& tx) -> utils::Result<std::size_t> {
          // The setting goes out with the merge's first statements.
          db::Pipeline pipe = tx.StartPipeline();
          PM_TRY(tx.Queue("SET LOCAL synchronous_commit TO OFF", {}, nullptr));
          PM_TRY_ASSIGN(auto rows, model::SaveTransferLogsFromRest(tx, ended, host, ctx.Log));
          PM_TRY(pipe.Finish());
          return rows.size();
        });
    if (!merged.ok()) {
      return merged.error().WithMessage(fmt::format(
          "({}) An error occured while saving a transfer: {}", ctx.Id, merged.error().message()));
    }
  }

  auto stored =
      ctx.Db.map().Exec("UPDATE partners SET last_log_sync=$1 WHERE hostid = $2", next, host);
  if (!stored.ok()) {
    return stored.error().WithMessage(fmt::format("({}) Error setting last_log_sync for {}: {}",
                                                  ctx.Id, host, stored.error().message()));
  }
  ctx.Log.Infof("({}) History for server {} updated", ctx.Id, host);
  return {};
}

JobFunc UpdateHistory(utils::Duration limit) {
  return [limit](JobContext& ctx) -> Status {
    std::vector<model::Partner> servers;
    if (Status s = ctx.Db.Select(servers, kServers); !s.ok()) {
      ctx.Log.Errorf("Cannot get the list of server to refresh ({}).", s.error().message());
      return {};
    }
    for (const model::Partner& server : servers) {
      // A savepoint per server: a failing statement of one server leaves
      // the run's transaction usable for the next.
      Status one = db::InSavepoint(
          ctx.Db, [&](db::Executor&) { return ImportServerHistory(ctx, server, limit); });
      if (!one.ok()) ctx.Log.Error(one.error().message());
    }
    return {};
  };
}

}  // namespace pm::jobs::background
