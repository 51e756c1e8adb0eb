/*
 * Answers transfer statistics for a range of dates, as JSON or as a CSV download, and suggests
 * partner host ids for a typed text. The report picks a view by period, adds one condition for
 * each filter present and reads the rows into Accum, whose description gives the column and JSON
 * names. For CSV the rows are handed on as Records and turned into text only when the answer is
 * rendered.
 */
#include "handlers/reports.h"

#include <fmt/format.h>

#include <array>
#include <string>
#include <vector>

#include "csv/writer.h"
#include "db/field.h"

namespace pm::handlers {

namespace {

// One row of a reporting view with its three means.
struct Accum {
  utils::Time Date;
  std::int64_t OkCount = 0;
  std::int64_t KoCount = 0;
  std::int64_t TotalCount = 0;
  std::int64_t Size = 0;
  double MeanSize = 0;
  std::int64_t Duration = 0;
  double MeanDuration = 0;
  double SpeedSum = 0;  // never read: exported as 0
  double MeanSpeed = 0;
  std::string OriginHostid;
  std::string DestHostid;
  std::string OriginApp;
  std::string DestApp;

  // The views group rows whose columns may be NULL: NULL reads as the
  // empty value.
  static const db::RecordDesc& Describe() {
    // Built on the first call and shared by later ones, hence the reference.
    static const auto desc = db::RecordDesc::Of<Accum>(
        "accum", {
                     PM_FIELD(Accum, Date).Json("b").NullAsZero(),
                     PM_FIELD(Accum, OkCount).Json("o").NullAsZero(),
                     PM_FIELD(Accum, KoCount).Json("k").NullAsZero(),
                     PM_FIELD(Accum, TotalCount).Json("t").NullAsZero(),
                     PM_FIELD(Accum, Size).Json("v").NullAsZero(),
                     PM_FIELD(Accum, MeanSize).Json("vm").NullAsZero(),
                     PM_FIELD(Accum, Duration).Json("d").NullAsZero(),
                     PM_FIELD(Accum, MeanDuration).Json("dm").NullAsZero(),
                     PM_FIELD(Accum, SpeedSum).NotStored().NoJson(),
                     PM_FIELD(Accum, MeanSpeed).Json("sm").NullAsZero(),
                     PM_FIELD(Accum, OriginHostid).Json("oh").NullAsZero(),
                     PM_FIELD(Accum, DestHostid).Json("dh").NullAsZero(),
                     PM_FIELD(Accum, OriginApp).Json("oa").NullAsZero(),
                     PM_FIELD(Accum, DestApp).Json("da").NullAsZero(),
                 });
    return desc;
  }
};

// Each alias is the name of an Accum field. SpeedSum is used only to compute MeanSpeed and is not
// selected itself. The text ends with a blank so that the view name can follow directly.
constexpr std::string_view kSelect =
    "SELECT Date, origin_hostid as OriginHostid, destination_hostid as DestHostid, origin_app as "
    "OriginApp, "
    "destination_app as DestApp, TotalCount, OkCount, KoCount, Size, (Size/TotalCount)::real as "
    "MeanSize, "
    "Duration, (Duration/TotalCount)::real as MeanDuration, (SpeedSum/TotalCount)::real as "
    "MeanSpeed FROM ";

}  // namespace

Result reportData(Context& c) {
  const bool csv = c.Qs.Get("format") == "csv";
  std::string period = c.Qs.Get("period");
  if (period.empty()) period = "day";
  // The period becomes part of the view name, which cannot be a bound argument, so only these four
  // words may get through. "hour" reads transfer_hour_report_data.
  if (period != "hour" && period != "day" && period != "month" && period != "year") {
    return Text(R"(period must be one of "hour", "day", "month" or "year")", 400);
  }
  auto from = c.Qs.GetRfcDate("fromDate");
  if (!from.ok()) return Text(from.error().message(), 400);
  auto to = c.Qs.GetRfcDate("toDate");
  if (!to.ok()) return Text(to.error().message(), 400);

  // The dates take $1 and $2, and BETWEEN includes both ends.
  db::Args args{db::Arg(*from), db::Arg(*to)};
  std::string sql =
      fmt::format("{}transfer_{}_report_data WHERE date BETWEEN $1 AND $2", kSelect, period);
  // Query parameter and the column it filters. The column names go into the SQL as text and come
  // from this table alone; what the client sends is bound as an argument.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kFilters{{
      {"fromInst", "origin_hostid"},
      {"toInst", "destination_hostid"},
      {"fromApp", "origin_app"},
      {"toApp", "destination_app"},
  }};
  for (const auto& [name, column] : kFilters) {
    std::string value = c.Qs.Get(name);
    if (value.empty()) continue;
    args.push_back(db::Arg(value));
    // The value is already in args, so its size is the number of the new placeholder. With only
    // toInst and toApp given, they become $3 and $4.
    sql += fmt::format(" AND {} = ${}", column, args.size());
  }
  sql += " ORDER BY date desc";

  std::vector<Accum> rows;
  if (auto s = c.Db.SelectArgs(rows, sql, args); !s.ok()) return InternalError(s.error());
  for (auto& r : rows) r.Date = r.Date.UTC();
  if (csv) {
    // Render makes the CSV only when Content-Type is exactly "text/csv"; with another value the
    // body would be empty. Status 0 is sent as 200.
    return Result{Records::Of(std::move(rows)),
                  0,
                  {{"Content-Type", "text/csv"},
                   {"Content-Disposition", csv::Attachment(c.clock.Now(), "_reports.csv")}}};
  }
  return JsonResult({{"data", ToJsonList(rows)}});
}

Result AcReportsServer(Context& c) {
  const std::string q = c.Qs.Get("q");
  // An empty text would match every host id, so it gets an empty list without a query.
  if (q.empty()) return JsonResult(Json{{"suggestions", db::JsonValue::array()}});
  std::vector<std::string> hostids;
  auto status = c.Db.Select(
      hostids, "SELECT hostid FROM partners WHERE hostid like $1 ORDER BY hostid limit 10",
      "%" + q + "%");
  if (!status.ok()) return InternalError(status.error());
  return JsonResult(Json{{"suggestions", hostids}});
}

}  // namespace pm::handlers
