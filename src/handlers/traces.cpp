#include "handlers/traces.h"

#include "csv/writer.h"
#include "handlers/list_page.h"
#include "handlers/list_query.h"
#include "model/trace.h"

namespace pm::handlers {

Result traceList(Context& c) {
  const bool csv = c.Qs.Get("format") == "csv";
  QueryValues values = c.Qs.values();
  values.erase("format");
  auto params = PrepareParams(values);
  if (!params.ok()) return InternalError(params.error());
  const std::string table = c.Db.TableName<model::TraceEntry>();

  std::vector<model::TraceEntry> rows;
  std::int64_t total = 0;
  if (csv) {
    // An export answers no total: the rows alone.
    auto st = PrepareRequest(c.Db, table, QueryMode::kAll, params->segmentation, params->filters,
                             params->sorting);
    if (!st.ok()) return InternalError(st.error());
    if (auto s = c.Db.SelectArgs(rows, st->sql, st->args); !s.ok()) return InternalError(s.error());
  } else {
    auto page = SelectPage<model::TraceEntry>(c.Db, table, *params);
    if (!page.ok()) return InternalError(page.error());
    rows = std::move(page->rows);
    total = page->total;
  }
  // Entries are stored in UTC; they are answered so, whatever the
  // database session's zone.
  for (auto& e : rows) e.Date = e.Date.UTC();

  if (csv) {
    return Result{Records::Of(std::move(rows)), 0,
                  {{"Content-Type", "text/csv"},
                   {"Content-Disposition", csv::Attachment(c.clock.Now(), "_audit.csv")}}};
  }
  return JsonResult({{"traces", ToJsonList(rows)}, {"meta", db::JsonValue{{"total", total}}}});
}

Result getNbRecords(Context&) { return JsonResult({{"nb_entries", model::GetNbLogs()}}); }

}  // namespace pm::handlers
