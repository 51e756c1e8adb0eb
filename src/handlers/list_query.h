// The list-query grammar shared by the list endpoints: paging ("limit",
// "offset"), sorting ("order", "sort_by"), the settings "clause" and
// "strict_mode", and field filters, turned into one SELECT on one table with
// numbered bound values, and the matching count.
//
// Nothing of the request reaches the SQL text but names the table map
// registers: filter and sort names are looked up among the table's stored
// columns and the column's own name is written; JSON member names and every
// value are bound. Columns holding secrets (passwords, keys, session ids)
// are refused like unknown ones, so no filter can probe them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/table_map.h"
#include "utils/result.h"

namespace pm::handlers {

// The parsed query parameters: name to its values, in the order given.
using QueryValues = std::map<std::string, std::vector<std::string>, std::less<>>;

// One parameter after normalisation (only its first value counts).
struct QueryValue {
  // In the order of the normalisation rules: a bracketed list of texts, a
  // 64-bit integer, a float, a boolean ("true"/"TRUE"/"True" and the same
  // for false), else the text as given ("t", "T", "f", "F" stay texts).
  std::variant<std::vector<std::string>, std::int64_t, double, bool, std::string> value;
  std::string raw;  // the first value as given

  const std::string* text() const { return std::get_if<std::string>(&value); }
  // The value as it is bound: a number's decimal text, "true"/"false"; a
  // list is bound as its raw text.
  std::string BoundText() const;
};

using NormalizedParams = std::map<std::string, QueryValue>;

NormalizedParams NormalizeQueryString(const QueryValues& values);

// The three parts of a list request; an empty map is an absent part.
struct ListParams {
  NormalizedParams segmentation;  // "limit", "offset"
  NormalizedParams filters;       // everything else, settings included
  NormalizedParams sorting;       // "order", "sort_by"
};

// Normalises and splits the parameters. Exactly one of "order" and
// "sort_by" fails with "Missing parameter order " or "Missing parameter
// sort_by " ("order" checked first).
utils::Result<ListParams> PrepareParams(const QueryValues& values);

enum class QueryMode { kAll, kCount };

struct ListStatement {
  std::string sql;
  db::Args args;
};

// "SELECT * FROM t" or "SELECT COUNT(1) FROM t", then " WHERE " and the
// filters' conditions, " ORDER BY col asc|desc", " LIMIT $n", " OFFSET $m".
// `table` is the endpoint's fixed name of a table registered in `map`.
// Errors: "Table can't be nil", "Sorting asked but order or field missing",
// "Unknown value for order, must be asc or desc", and "Unknown column <name>"
// for a filter or sort name that is no column of the table (or a secret one).
utils::Result<ListStatement> PrepareRequest(const db::TableMap& map, std::string_view table,
                                            QueryMode mode, const NormalizedParams& segmentation,
                                            const NormalizedParams& filters,
                                            const NormalizedParams& sorting);

// The same over a table description; nullptr fails with "Table can't be nil".
utils::Result<ListStatement> PrepareRequest(const db::Table* table, QueryMode mode,
                                            const NormalizedParams& segmentation,
                                            const NormalizedParams& filters,
                                            const NormalizedParams& sorting);

}  // namespace pm::handlers
