// One page of a list with the exact number of rows its filters match.
//
// The count is skipped when the page itself shows the total: without a
// limit, or with fewer rows than the limit when the offset is 0 or at
// least one row came back (the total is then offset + rows). Otherwise
// the count runs on a second connection of the table map's pool: when the
// page has not answered within `count_delay` the count starts beside it,
// so a slow page and its count take the slower of the two, not their sum;
// a page that answers sooner decides first whether a count is needed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "db/table_map.h"
#include "handlers/list_query.h"
#include "utils/result.h"

namespace pm::handlers {

inline constexpr std::chrono::milliseconds kCountDelay{20};

template <class R>
struct ListPage {
  std::vector<R> rows;
  std::int64_t total = 0;
};

// Runs `run_page` (which returns how many rows it read) on the caller's
// thread, and the count statement through `map` when the rule above asks
// for it. The count's errors are returned as they are.
utils::Result<std::int64_t> PageTotal(db::TableMap& map, const NormalizedParams& segmentation,
                                      const ListStatement& count,
                                      const std::function<utils::Result<std::size_t>()>& run_page,
                                      std::chrono::milliseconds count_delay = kCountDelay);

// The rows of `table` that `params` selects, read into records with `ex`
// (the page) and `ex.map()` (the count), and their total.
template <db::Record R>
utils::Result<ListPage<R>> SelectPage(db::Executor& ex, std::string_view table,
                                      const ListParams& params,
                                      std::chrono::milliseconds count_delay = kCountDelay) {
  PM_TRY_ASSIGN(ListStatement rows,
                PrepareRequest(ex.map(), table, QueryMode::kAll, params.segmentation,
                               params.filters, params.sorting));
  PM_TRY_ASSIGN(ListStatement count,
                PrepareRequest(ex.map(), table, QueryMode::kCount, {}, params.filters, {}));
  ListPage<R> page;
  auto run_page = [&]() -> utils::Result<std::size_t> {
    PM_TRY(ex.SelectArgs(page.rows, rows.sql, rows.args));
    return page.rows.size();
  };
  PM_TRY_ASSIGN(page.total, PageTotal(ex.map(), params.segmentation, count, run_page, count_delay));
  return page;
}

}  // namespace pm::handlers
