/*
 * Lists transfers and flow logs. Without a partner the stored rows are read by DatabaseList, as a
 * JSON page with a total or as a CSV export. With a partner its managed server is asked for
 * current transfers, which are merged into the log before the visible ones are answered, without a
 * total. getRestClient also serves the transfer control handlers.
 */
#include <algorithm>
#include <cstdlib>
#include <random>
#include <string_view>

#include "handlers/csv_export.h"
#include "handlers/list_page.h"
#include "handlers/list_query.h"
#include "handlers/transfers.h"
#include "model/transfer_log.h"
#include "q37/rest/pool.h"
#include "q37/rest/transfers.h"

namespace pm::handlers {

namespace {

// The rows the list-query grammar selects from the table of R, with their
// total unless the list is exported.
template <db::Record R>
Result DatabaseList(Context& c, QueryValues values, bool csv, std::string_view key,
                    std::string_view suffix) {
  auto params = PrepareParams(values);
  if (!params.ok()) return InternalError(params.error());
  const std::string table = c.Db.TableName<R>();
  // The export uses the same filters and sorting as the page but selects every matching row and
  // counts nothing.
  if (csv) {
    auto st = PrepareRequest(c.Db, table, QueryMode::kAll, params->segmentation, params->filters,
                             params->sorting);
    if (!st.ok()) return InternalError(st.error());
    return StreamedCsvExport<R>(c, *st, suffix);
  }
  auto page = SelectPage<R>(c.Db, table, *params);
  if (!page.ok()) return InternalError(page.error());
  return JsonResult({{std::string(key), ToJsonList(page->rows)},
                     {"meta", db::JsonValue{{"total", page->total}}}});
}

// Lets a live list come back empty, rather than as an error, for a partner that cannot be asked.
Result NoTransfers() { return JsonResult({{"transferlogs", db::JsonValue::array()}}); }

// Sample rows of the partner for screens tried without managed servers;
// about one answer in 500 is a bad gateway.
Result StubTransferList(Context& c, std::int64_t partner, const UnitDraw& draw) {
  // The second draw is scaled and cut to a whole number: 0.5 gives 1 + 3 = 4 rows and 0.99 gives 1
  // + 5 = 6. The clamp matters if the draw is exactly 1, which would give 7.
  if (draw() <= 0.002) return Result{Json{{"message", "Stubbing bad gateway"}}, 502, {}};
  // 1 to 6, each as likely.
  const int n = std::clamp(1 + static_cast<int>(draw() * 6), 1, 6);
  std::vector<model::TransferLog> rows;
  // The row count is only a limit; a partner with fewer logged transfers gets fewer rows.
  if (auto s = c.Db.Select(
          rows, "SELECT * FROM transfer_log WHERE origin_id=$1 OR destination_id=$1 LIMIT $2",
          partner, n);
      !s.ok()) {
    return InternalError(s.error());
  }
  return JsonResult({{"transferlogs", ToJsonList(rows)}});
}

// The transfers in error, running or pending of the partner's server,
// merged into the transfer log; the rows not hidden are answered.
Result LiveTransferList(Context& c, std::int64_t id, const UnitDraw& stub_draw) {
  if (const char* stub = std::getenv("STUB_Q37");
      stub != nullptr && std::string_view(stub) == "true") {
    return StubTransferList(c, id, stub_draw);
  }
  model::Partner partner;
  // A partner that cannot be read, for whatever cause, or that has no address gets the empty list.
  if (auto s = c.Db.Get(partner, id); !s.ok() || partner.Ip.empty()) return NoTransfers();
  auto client = getRestClient(c.Db, partner);
  if (!client.ok()) {
    c.log.Errorf("{}", client.error().message());
    return InternalError(client.error());
  }
  q37::rest::ListTransferRequest filter;
  filter.InError = true;
  filter.InTransfer = true;
  filter.Pending = true;
  // Bounds the request to recent transfers: with a limit of two hours, a call at 12:00 asks for
  // those started after 10:00.
  filter.StartAfter = c.clock.Now().Add(-c.config.Q37Conf.HistoryRefreshLimit);
  auto transfers = (*client)->Transfers().ListAll(filter, q37::rest::kListAllMaxPages, c.log);
  // The transfer endpoints leave the content type to the HTTP server.
  if (!transfers.ok()) return Result{Json{{"message", transfers.error().message()}}, 502, {}};
  // The merge must come before the filter below, because Hidden is a mark kept in the log, set by
  // hideTransfer.
  auto merged = model::SaveTransferLogsInTransaction(c.Db, *transfers, partner.HostId, c.log);
  if (!merged.ok()) return InternalError(merged.error());
  std::vector<model::TransferLog> shown;
  for (auto& row : *merged) {
    if (!row.Hidden) shown.push_back(std::move(row));
  }
  return JsonResult({{"transferlogs", ToJsonList(shown)}});
}

}  // namespace

double PseudoRandomUnit() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  return std::uniform_real_distribution<double>(0, 1)(random);
}

Result transferLogList(Context& c, const UnitDraw& stub_draw) {
  const bool csv = c.Qs.Get("format") == "csv";
  // An absent or unreadable partner is no partner.
  const std::int64_t partner = c.Qs.GetInt("partner").value_or(0);
  // Works on a copy of the query values, so that "format" and "partner", which are no filters, can
  // be removed before parsing.
  QueryValues values = c.Qs.values();
  values.erase("format");
  values.erase("partner");
  // The live list ignores both the CSV choice and the remaining filters. A partner of 0 counts as
  // none and reads the stored log.
  if (partner != 0) return LiveTransferList(c, partner, stub_draw);
  return DatabaseList<model::TransferLog>(c, std::move(values), csv, "transferlogs",
                                          "_transfer_log.csv");
}

utils::Result<std::shared_ptr<const q37::rest::RestClient>> getRestClient(db::Executor& ex,
                                                                          model::Partner partner) {
  auto url = partner.RestURL(ex);
  // The underlying cause is replaced by a fixed text naming the partner, which callers log and
  // answer as a 500.
  if (!url.ok()) return utils::Error("Cannot get REST URL for partner " + partner.HostId);
  auto client = q37::rest::ClientPool().Get(*url);
  if (!client.ok())
    return utils::Error("Cannot initialize REST client for partner " + partner.HostId);
  return *client;
}

// Only "format" is removed here, so a "partner" parameter is passed on to PrepareParams like any
// other.
Result flowLogList(Context& c) {
  const bool csv = c.Qs.Get("format") == "csv";
  QueryValues values = c.Qs.values();
  values.erase("format");
  return DatabaseList<model::FlowLog>(c, std::move(values), csv, "flowlogs", "_flow_log.csv");
}

}  // namespace pm::handlers
