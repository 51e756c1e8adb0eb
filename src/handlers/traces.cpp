/*
 * Answers the audit trail as a JSON page with its total or as a CSV export of all matching rows,
 * and the count of log entries. Both forms of the list share the parsed query parameters and the
 * same conversion of dates to UTC.
 */
#include "handlers/traces.h"

#include "handlers/csv_export.h"
#include "handlers/list_page.h"
#include "handlers/list_query.h"
#include "model/trace.h"

namespace pm::handlers {

Result traceList(Context& c) {
  const bool csv = c.Qs.Get("format") == "csv";
  QueryValues values = c.Qs.values();
  // "format" picks the kind of answer and is no filter, so it must go before PrepareParams reads
  // the rest.
  values.erase("format");
  auto params = PrepareParams(values);
  if (!params.ok()) return InternalError(params.error());
  const std::string table = c.Db.TableName<model::TraceEntry>();

  // Entries are stored in UTC; they are answered so, whatever the
  // database session's zone.
  auto in_utc = [](model::TraceEntry& e) { e.Date = e.Date.UTC(); };
  if (csv) {
    // An export answers no total: the rows alone.
    auto st = PrepareRequest(c.Db, table, QueryMode::kAll, params->segmentation, params->filters,
                             params->sorting);
    if (!st.ok()) return InternalError(st.error());
    return StreamedCsvExport<model::TraceEntry>(c, *st, "_audit.csv", in_utc);
  }
  auto page = SelectPage<model::TraceEntry>(c.Db, table, *params);
  if (!page.ok()) return InternalError(page.error());
  std::vector<model::TraceEntry> rows = std::move(page->rows);
  // The page is converted here in a loop; the export instead hands the function to
  // StreamedCsvExport.
  for (auto& e : rows) in_utc(e);
  return JsonResult(
      {{"traces", ToJsonList(rows)}, {"meta", db::JsonValue{{"total", page->total}}}});
}

Result getNbRecords(Context&) { return JsonResult({{"nb_entries", model::GetNbLogs()}}); }

}  // namespace pm::handlers
