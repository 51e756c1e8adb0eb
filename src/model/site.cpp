#include "model/site.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "q37/rest/pool.h"
#include "utils/strings.h"
#include "utils/url.h"

namespace pm::model {
namespace {

constexpr std::string_view kProxyKey = "HTTPProxy";

}  // namespace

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

ValidationErrors Site::Validate(db::Executor& ex) const {
  Validator v(ex, *this);
  if (!HasHTTPProxy) return v.Errors();
  if (!v.Mandatory(HTTPProxy, kProxyKey)) return v.Errors();
  auto url = utils::ParseUrl(HTTPProxy);
  if (!url.ok()) {
    v.AddError(kProxyKey, fmt::format("L'URL du proxy est invalide: {}", url.error().message()));
    return v.Errors();
  }
  if (!utils::EqualFold(url->scheme, "http") && !utils::EqualFold(url->scheme, "https")) {
    v.AddError(kProxyKey, "Le proxy doit utiliser http ou https");
  }
  if (url->port.empty()) v.AddError(kProxyKey, "Le port doit être renseigné");
  return v.Errors();
}

utils::Status Site::PreInsert(db::Executor& ex) { return Validate(ex).ToStatus(); }

utils::Status Site::PreUpdate(db::Executor& ex) { return Validate(ex).ToStatus(); }

utils::Status Site::PostUpdate(db::Executor&) {
  q37::rest::ClientPool().Clear();
  return {};
}

}  // namespace pm::model
