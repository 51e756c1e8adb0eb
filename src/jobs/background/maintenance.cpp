/*
 * Holds two housekeeping jobs that work entirely through the run's transaction and leave commit or
 * rollback to the controller.
 */
#include "jobs/background/maintenance.h"

#include <fmt/format.h>

#include "model/setup_db.h"

namespace pm::jobs::background {

utils::Status CleanSession(JobContext& ctx) {
  ctx.Log.Infof("({}) Cleaning sessions", ctx.Id);
  PM_TRY(ctx.Db.Exec("DELETE FROM sessions WHERE sessions.expiration_date < $1", ctx.Clock.Now()));
  ctx.Log.Infof("({}) Sessions cleaned", ctx.Id);
  return {};
}

utils::Status RefreshViews(JobContext& ctx) {
  for (std::string_view view : model::ReportViews()) {
    // The view's name is formatted into the text because SQL takes bound parameters for values,
    // not for identifiers.
    auto r = ctx.Db.Exec(fmt::format("REFRESH MATERIALIZED VIEW {}", view));
    if (!r.ok()) {
      return r.error().WithMessage(
          fmt::format("An error occured while refreshing view {}: {}", view, r.error().message()));
    }
  }
  return {};
}

}  // namespace pm::jobs::background
