#include "model/route.h"

namespace pm::model {

const db::RecordDesc& Route::Describe() {
  static const auto desc = db::RecordDesc::Of<Route>(
      "Route", {
                   db::F<&Route::Id>("Id").Column("id").Json("id"),
                   db::F<&Route::Site1>("Site1").Column("site1").Json("site1"),
                   db::F<&Route::Site2>("Site2").Column("site2").Json("site2"),
                   db::F<&Route::Connection>("Connection").Column("connection").Json("connection"),
               });
  return desc;
}

void Route::Register(db::TableMap& map) {
  auto& t = map.AddTable<Route>("routes");
  t.SetKeys(true, {"Id"});
  t.Column("connection").SetDefinition("\"connection\" integer not null default 0");
}

}  // namespace pm::model
