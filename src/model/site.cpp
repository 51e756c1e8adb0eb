/*
 * Maps the Site record to its table and guards its writes. Both pre-write hooks turn the errors of
 * Validate into a status, so inserts and updates obey the same proxy rules. After an update the
 * shared REST client pool is emptied, because a pooled client may still use the old proxy.
 */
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
  // Built once, on the first call, then shared. The gateway and relay columns may be null, while
  // http_proxy is NOT NULL and defaults to an empty string.
  static const auto desc = db::RecordDesc::Of<Site>(
      "Site",
      {
          // clang-format off
                  PM_FIELD(Site, Id).Json("id"),
                  PM_FIELD(Site, Name).Json("name"),
                  PM_FIELD(Site, Description).Json("description").Type("text"),
                  PM_FIELD(Site, IntPtp).Column("int_ptp").Json("intPtp").BareDefinition("boolean DEFAULT true"),
                  PM_FIELD(Site, IntGateway).Column("int_gateway").Json("intGateway").BareDefinition("bigint DEFAULT null"),
                  PM_FIELD(Site, ExtPtp).Column("ext_ptp").Json("extPtp").BareDefinition("boolean DEFAULT true"),
                  PM_FIELD(Site, ExtGateway).Column("ext_gateway").Json("extGateway").BareDefinition("bigint DEFAULT null"),
                  PM_FIELD(Site, CcRelay).Column("cc_relay").Json("ccRelay").BareDefinition("bigint DEFAULT null"),
                  PM_FIELD(Site, HasHTTPProxy).Column("has_http_proxy").Json("hasHTTPProxy").Type("boolean DEFAULT false"),
                  PM_FIELD(Site, HTTPProxy).Column("http_proxy").Json("HTTPProxy").Type("varchar(255) NOT NULL DEFAULT ''"),
                  PM_FIELD(Site, Autosync).Json("autosync").Definition("boolean not null default false"),
          // clang-format on
      });
  return desc;
}

void Site::Register(db::TableMap& map) { map.AddTable<Site>("sites").SetKeys(true, {"Id"}); }

ValidationErrors Site::Validate(db::Executor& ex) const {
  Validator v(ex, *this);
  // With the flag off HTTPProxy is not looked at, so an old or malformed value may stay in the
  // record.
  if (!HasHTTPProxy) return v.Errors();
  if (!v.Mandatory(HTTPProxy, kProxyKey)) return v.Errors();
  auto url = utils::ParseUrl(HTTPProxy);
  if (!url.ok()) {
    v.AddError(kProxyKey, fmt::format("L'URL du proxy est invalide: {}", url.error().message()));
    return v.Errors();
  }
  // Both remaining checks run: a parsed URL with scheme ftp and an empty port gets two errors
  // under the same key.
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
