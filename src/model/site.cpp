#include "model/site.h"

#include "q37/rest/pool.h"

namespace pm::model {
const db::RecordDesc& Site::Describe() {
  static const auto desc = db::RecordDesc::Of<Site>(
      "Site", {
                  db::F<&Site::Id>("Id").Column("id").Json("id"),
                  db::F<&Site::Name>("Name").Column("name").Json("name"),
                  db::F<&Site::Description>("Description").Column("description").Json("description"),
                  db::F<&Site::IntPtp>("IntPtp").Column("int_ptp").Json("intPtp"),
                  db::F<&Site::IntGateway>("IntGateway").Column("int_gateway").Json("intGateway"),
                  db::F<&Site::ExtPtp>("ExtPtp").Column("ext_ptp").Json("extPtp"),
                  db::F<&Site::ExtGateway>("ExtGateway").Column("ext_gateway").Json("extGateway"),
                  db::F<&Site::CcRelay>("CcRelay").Column("cc_relay").Json("ccRelay"),
                  db::F<&Site::HasHTTPProxy>("HasHTTPProxy").Column("has_http_proxy").Json("hasHTTPProxy"),
                  db::F<&Site::HTTPProxy>("HTTPProxy").Column("http_proxy").Json("HTTPProxy"),
                  db::F<&Site::Autosync>("Autosync").Column("autosync").Json("autosync"),
              });
  return desc;
}

void Site::Register(db::TableMap& map) {
  auto& t = map.AddTable<Site>("sites");
  t.SetKeys(true, {"Id"});
  t.Column("description").SetType("text");
  t.Column("int_ptp").SetDefinition("int_ptp boolean DEFAULT true");
  t.Column("int_gateway").SetDefinition("int_gateway bigint DEFAULT null");
  t.Column("ext_ptp").SetDefinition("ext_ptp boolean DEFAULT true");
  t.Column("ext_gateway").SetDefinition("ext_gateway bigint DEFAULT null");
  t.Column("cc_relay").SetDefinition("cc_relay bigint DEFAULT null");
  t.Column("has_http_proxy").SetType("boolean DEFAULT false");
  t.Column("http_proxy").SetType("varchar(255) NOT NULL DEFAULT ''");
  t.Column("autosync").SetDefinition("\"autosync\" boolean not null default false");
}

utils::Status Site::PostUpdate(db::Executor&) {
  q37::rest::ClientPool().Clear();
  return {};
}

}  // namespace pm::model
