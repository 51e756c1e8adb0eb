/*
 * Maps routes to their table and refuses writes that break the rules for links. Both write hooks
 * go through Validate, which collects errors from two lookups, a range test and a count query, and
 * ToStatus turns the collected errors into the refusal.
 */
#include "model/route.h"

namespace pm::model {

const db::RecordDesc& Route::Describe() {
  static const auto desc = db::RecordDesc::Of<Route>(
      "Route",
      {
          // clang-format off
                   PM_FIELD(Route, Id).Json("id"),
                   PM_FIELD(Route, Site1).Json("site1"),
                   PM_FIELD(Route, Site2).Json("site2"),
                   PM_FIELD(Route, Connection).Json("connection").Definition("integer not null default 0"),
          // clang-format on
      });
  return desc;
}

void Route::Register(db::TableMap& map) { map.AddTable<Route>("routes").SetKeys(true, {"Id"}); }

ValidationErrors Route::Validate(db::Executor& ex) const {
  Validator v(ex, *this);
  v.Exists("sites", "id", Site1, "site1", "Ce site n'existe pas");
  v.Exists("sites", "id", Site2, "site2", "Ce site n'existe pas");
  v.InRange(Connection, 0, 2, "connection", "Le sens de connection est inconnu");
  // A count that cannot be read stays at -1: the route is then refused as
  // existing, never stored on a guess.
  std::int64_t others = -1;
  (void)ex.SelectOne(others,
                     "SELECT count(1) FROM routes WHERE Id != $1 AND ((site1 = $2 AND site2 = $3) "
                     "OR (site2 = $2 AND site1 = $3))",
                     Id, Site1, Site2);
  // The query skips the route's own Id, so an update does not count itself, and it tests both
  // orders: with (3, 8) stored, a new (8, 3) counts 1 and is refused.
  if (others != 0) v.AddError("global", "Cette route existe déjà");
  return v.Errors();
}

utils::Status Route::PreInsert(db::Executor& ex) { return Validate(ex).ToStatus(); }

utils::Status Route::PreUpdate(db::Executor& ex) { return Validate(ex).ToStatus(); }

}  // namespace pm::model
