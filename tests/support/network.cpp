/*
 * Turns the given values into one insert statement per site or route and runs it through MustExec,
 * with SqlOrNull writing the optional ids as SQL text.
 */
#include "tests/support/network.h"

#include <fmt/format.h>

#include "tests/support/sql.h"

namespace pm::testing {

// The result goes into the statement without quotes: 7 gives 7, and no value gives null, not the
// text 'null'.
std::string SqlOrNull(const std::optional<std::int64_t>& v) {
  return v ? std::to_string(*v) : "null";
}

void AddSite(db::Executor& ex, const SiteRow& row) {
  // The arguments follow the column list, except that the id comes twice, as key and in the name:
  // id 3 makes "site3".
  MustExec(ex,
           fmt::format("insert into sites (id, name, int_ptp, int_gateway, ext_ptp, ext_gateway, "
                       "cc_relay, has_http_proxy, http_proxy, autosync) "
                       "values ({}, 'site{}', {}, {}, {}, {}, {}, false, '', false)",
                       row.id, row.id, row.int_ptp, SqlOrNull(row.int_gateway), row.ext_ptp,
                       SqlOrNull(row.ext_gateway), SqlOrNull(row.cc_relay)));
}

void AddRoute(db::Executor& ex, std::int64_t site1, std::int64_t site2, int connection) {
  MustExec(ex, fmt::format("insert into routes (site1, site2, connection) values ({}, {}, {})",
                           site1, site2, connection));
}

}  // namespace pm::testing
