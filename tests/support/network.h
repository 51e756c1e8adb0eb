// Sites and routes of the network tests, written with plain SQL around
// validation, with the ids given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/table_map.h"

namespace pm::testing {

struct SiteRow {
  std::int64_t id = 0;
  bool int_ptp = true;
  std::optional<std::int64_t> int_gateway = {};
  bool ext_ptp = true;
  std::optional<std::int64_t> ext_gateway = {};
  std::optional<std::int64_t> cc_relay = {};
};

// The site "site<id>", without proxy or autosync.
void AddSite(db::Executor& ex, const SiteRow& row);
void AddRoute(db::Executor& ex, std::int64_t site1, std::int64_t site2, int connection);

// An id, or the SQL null.
std::string SqlOrNull(const std::optional<std::int64_t>& v);

}  // namespace pm::testing
