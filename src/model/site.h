// Sites: the places of the transfer network, how their partners reach each
// other and the partners of linked sites, and the HTTP proxy in front of
// their servers' REST interfaces.
#pragma once

#include <cstdint>
#include <string>

#include "db/column_types.h"
#include "db/table_map.h"
#include "model/validation.h"
#include "utils/result.h"

namespace pm::model {

struct Site {
  std::int64_t Id = 0;
  std::string Name;
  db::NullString Description;
  // The site's partners reach each other directly, else through IntGateway.
  bool IntPtp = false;
  db::NullInt64 IntGateway;
  // The site's partners reach linked sites directly, else through
  // ExtGateway.
  bool ExtPtp = false;
  db::NullInt64 ExtGateway;
  // The server partner to which the site's Q37 client-only partners connect.
  db::NullInt64 CcRelay;
  bool HasHTTPProxy = false;
  // "http(s)://host:port", optionally with the query parameter "header".
  std::string HTTPProxy;
  bool Autosync = false;

  static const db::RecordDesc& Describe();
  static void Register(db::TableMap& map);

  // The proxy only, when the site has one; reads nothing from the database.
  ValidationErrors Validate(db::Executor& ex) const;

  // Run Validate; its errors refuse the write.
  utils::Status PreInsert(db::Executor& ex);
  utils::Status PreUpdate(db::Executor& ex);

  // Empties the REST client pool, so that clients are made again from the
  // servers' current addresses and proxies.
  utils::Status PostUpdate(db::Executor& ex);
};

}  // namespace pm::model
