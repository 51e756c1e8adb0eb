// Arbitrary query strings on every table: whatever the grammar accepts must
// be a statement made only of the fixed words, the table's name and its
// non-secret column names, with one bound value per placeholder.
#include <re2/re2.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/pq.h"
#include "db/table_map.h"
#include "handlers/list_query.h"
#include "model/tables.h"
#include "utils/url.h"

namespace {

using pm::handlers::QueryMode;

// The patterns that a table's statements must match from end to end: rows for kAll, count for
// kCount. The table pointer is borrowed from the static map inside Shapes(), so that map has to
// live as long as the shapes do.
struct Shape {
  const pm::db::Table* table;
  std::unique_ptr<RE2> rows, count;
};

// Builds one non-capturing group of the names a statement may use. Masked columns are left out, so
// a statement that names one fails the full match and traps. A column called id gives (?:id|"id").
std::string Alternation(const pm::db::Table& t) {
  std::string out;
  for (const auto& c : t.columns()) {
    if (c.field().masked()) continue;
    if (!out.empty()) out += '|';
    // Reserved words come double-quoted.
    out += RE2::QuoteMeta(c.name()) + "|\"" + RE2::QuoteMeta(c.name()) + "\"";
  }
  return "(?:" + out + ")";
}

const std::vector<Shape>& Shapes() {
  static const auto shapes = [] {
    // Static because every Shape keeps a raw pointer to a table this map owns.
    static pm::db::TableMap map(
        std::make_unique<pm::db::Pool>(std::vector<std::pair<std::string, std::string>>{}), false);
    pm::model::RegisterTables(map);
    std::vector<Shape> out;
    for (const auto& t : map.tables()) {
      const std::string col = Alternation(*t);
      // No leading zero is allowed, so $0 and $01 do not match while $10 does.
      const std::string n = R"(\$[1-9][0-9]*)";
      const std::string target = col + "(?:->>" + n + ")?";
      // The IN branch wants at least one placeholder, so "IN ()" is rejected, and literal values
      // have no place in any branch.
      const std::string cond =
          target + "(?:(?:=|>|<)" + n + "| ILIKE " + n + R"(| IN \()" + n + "(?:," + n + R"()*\)))";
      const std::string where = "(?: WHERE " + cond + "(?:(?: AND | OR )" + cond + ")*)?";
      const std::string from = " FROM " + RE2::QuoteMeta(t->name());
      const std::string select = R"(SELECT \*)" + from + where;
      out.push_back(
          {t.get(),
           std::make_unique<RE2>(select + "(?: ORDER BY " + col + " (?:asc|desc))?(?: LIMIT " + n +
                                 ")?(?: OFFSET " + n + ")?"),
           std::make_unique<RE2>(R"(SELECT COUNT\(1\))" + from + where)});
      // A pattern that does not compile would make every later match fail and blame the grammar,
      // so it stops the run here.
      if (!out.back().rows->ok() || !out.back().count->ok()) __builtin_trap();
    }
    return out;
  }();
  return shapes;
}

// The placeholders number the bound values 1..n, each used at least once.
void CheckPlaceholders(const std::string& sql, std::size_t bound) {
  std::size_t highest = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] != '$') continue;
    std::size_t n = 0;
    while (i + 1 < sql.size() && sql[i + 1] >= '0' && sql[i + 1] <= '9')
      n = n * 10 + (sql[++i] - '0');
    // A '$' with no digit after it leaves n at 0 and traps as well.
    if (n == 0 || n > bound) __builtin_trap();
    if (n > highest) highest = n;
  }
  // With three bound values the highest placeholder must be $3. A statement without placeholders
  // leaves 0, which only fits an empty argument list.
  if (highest != bound) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& shapes = Shapes();
  // The first byte only picks the table, so a one-byte input tests the empty query string.
  const Shape& shape = shapes[data[0] % shapes.size()];
  // The rest is a query string as a URL carries it.
  pm::utils::Url url;
  url.raw_query.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  pm::handlers::QueryValues values;
  for (auto& [name, value] : url.Query()) values[name].push_back(std::move(value));

  auto params = pm::handlers::PrepareParams(values);
  if (!params.ok()) return 0;
  auto rows = pm::handlers::PrepareRequest(shape.table, QueryMode::kAll, params->segmentation,
                                           params->filters, params->sorting);
  // Without paging and sorting, only the filters can make this statement fail.
  auto count =
      pm::handlers::PrepareRequest(shape.table, QueryMode::kCount, {}, params->filters, {});
  if (count.ok()) {
    if (!RE2::FullMatch(count->sql, *shape.count)) __builtin_trap();
    CheckPlaceholders(count->sql, count->args.size());
  }
  if (rows.ok()) {
    // The check runs one way only: a bad sort column may refuse the rows while the count is still
    // accepted.
    if (!count.ok()) __builtin_trap();  // the filters were accepted once
    if (!RE2::FullMatch(rows->sql, *shape.rows)) __builtin_trap();
    CheckPlaceholders(rows->sql, rows->args.size());
  }
  return 0;
}
