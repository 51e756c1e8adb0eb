/*
 * Runs the list-query grammar against a file of cases and against small tables of inputs written
 * in place. ReadCases turns the file into Case records, and CasesFile sends each query through
 * ParseQuery, PrepareParams and PrepareRequest, then compares the SQL and bound values, or the
 * error message, as text. The other tests cover errors that only a direct caller can cause and the
 * type each raw value normalises to. No SQL is executed: Tables() only supplies the table
 * descriptions.
 */
#include "handlers/list_query.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "db/pq.h"
#include "db/table_map.h"
#include "model/tables.h"
#include "tests/support/assert_ok.h"
#include "utils/url.h"

namespace pm::handlers {
namespace {

// The model's tables, registered on a map that never connects.
const db::TableMap& Tables() {
  static const auto map = [] {
    auto m = std::make_unique<db::TableMap>(
        std::make_unique<db::Pool>(std::vector<std::pair<std::string, std::string>>{}), false);
    model::RegisterTables(*m);
    return m;
  }();
  return *map;
}

// Repeated names keep their values in query order, which matters because normalisation counts only
// the first one.
QueryValues ParseQuery(const std::string& query) {
  utils::Url url;
  url.raw_query = query;
  QueryValues values;
  for (auto& [name, value] : url.Query()) values[name].push_back(std::move(value));
  return values;
}

// An argument without text becomes JSON null, so it cannot be mistaken for an empty string.
std::string ArgsJson(const db::Args& args) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& a : args) {
    if (a.text()) {
      out.push_back(*a.text());
    } else {
      out.push_back(nullptr);
    }
  }
  return out.dump();
}

// One case of testdata/list_query.cases: a query string on a table, and
// either the row and count statements with their values, or the error.
struct Case {
  int line = 0;
  std::string table;
  std::string query;
  // An empty optional means the case does not state that part, which differs from a part stated as
  // empty text.
  std::optional<std::string> sql, args, count, count_args, error;
};

// A "table" line stays in force for the queries after it, and each "query" line opens a new case
// that the following lines fill in. Blank lines and lines starting with '#' are skipped but still
// counted, so the reported numbers fit the file.
std::vector<Case> ReadCases(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::vector<Case> cases;
  std::string table, line;
  int number = 0;
  auto field = [](const std::string& l, std::string_view key) -> std::optional<std::string> {
    if (l.size() < key.size() || l.compare(0, key.size(), key) != 0) return std::nullopt;
    if (l.size() == key.size()) return std::string();
    // The key must end at a space or at the end of the line. That keeps "count_args [...]" from
    // being read as "count", and a bare "query" gives the empty query string.
    if (l[key.size()] != ' ') return std::nullopt;
    return l.substr(key.size() + 1);
  };
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    if (auto t = field(line, "table")) {
      table = *t;
    } else if (auto q = field(line, "query")) {
      Case c;
      c.line = number;
      c.table = table;
      c.query = *q;
      cases.push_back(std::move(c));
    } else if (cases.empty()) {
      ADD_FAILURE() << path << ":" << number << ": a case must start with \"query\"";
    } else if (auto v = field(line, "sql")) {
      cases.back().sql = *v;
    } else if (auto v = field(line, "args")) {
      // Parsing and dumping again removes differences in spacing, so the text compares equal to
      // what ArgsJson produces.
      cases.back().args = nlohmann::json::parse(*v).dump();
    } else if (auto v = field(line, "count")) {
      cases.back().count = *v;
    } else if (auto v = field(line, "count_args")) {
      cases.back().count_args = nlohmann::json::parse(*v).dump();
    } else if (auto v = field(line, "error")) {
      // Errors are written as JSON strings, so the quotes show the trailing space of a message
      // like "Missing parameter order ".
      cases.back().error = nlohmann::json::parse(*v).get<std::string>();
    } else {
      ADD_FAILURE() << path << ":" << number << ": unknown line " << line;
    }
  }
  return cases;
}

TEST(ListQuery, CasesFile) {
  const auto cases = ReadCases(PM_SOURCE_DIR "/src/handlers/testdata/list_query.cases");
  // ReadCases only records a failure when the file cannot be opened and then returns no cases.
  // This stops the test there instead of letting it loop over nothing.
  ASSERT_GT(cases.size(), 50u);
  for (const auto& c : cases) {
    SCOPED_TRACE("list_query.cases:" + std::to_string(c.line) + " " + c.table + "?" + c.query);
    ASSERT_TRUE(c.error || c.sql) << "a case needs \"sql\" or \"error\"";
    // Collects the message from whichever step fails first, PrepareParams or PrepareRequest, so
    // that both are compared in one place at the end.
    std::optional<std::string> error;
    auto params = PrepareParams(ParseQuery(c.query));
    if (!params.ok()) {
      error = params.error().message();
    } else {
      auto rows = PrepareRequest(Tables(), c.table, QueryMode::kAll, params->segmentation,
                                 params->filters, params->sorting);
      if (!rows.ok()) {
        error = rows.error().message();
      } else {
        EXPECT_FALSE(c.error) << "expected the error " << *c.error << ", got " << rows->sql;
        if (c.sql) {
          EXPECT_EQ(rows->sql, *c.sql);
        }
        if (c.args) {
          EXPECT_EQ(ArgsJson(rows->args), *c.args);
        }
        // The count takes the filters alone, so paging values must not appear in count_args.
        // Filters accepted for the rows must be accepted here too.
        auto count = PrepareRequest(Tables(), c.table, QueryMode::kCount, {}, params->filters, {});
        PM_ASSERT_OK(count);
        if (c.count) {
          EXPECT_EQ(count->sql, *c.count);
        }
        if (c.count_args) {
          EXPECT_EQ(ArgsJson(count->args), *c.count_args);
        }
      }
    }
    if (error) {
      // Both sides are optionals: a case that expected SQL has no error, so an unexpected failure
      // does not compare equal and its message is printed.
      EXPECT_EQ(error, c.error);
    }
  }
}

TEST(ListQuery, DirectCallerErrors) {
  EXPECT_EQ(PrepareRequest(Tables(), "", QueryMode::kAll, {}, {}, {}).error().message(),
            "Table can't be nil");
  EXPECT_EQ(PrepareRequest(nullptr, QueryMode::kCount, {}, {}, {}).error().message(),
            "Table can't be nil");
  auto params = PrepareParams({{"order", {"asc"}}, {"sort_by", {"id"}}});
  PM_ASSERT_OK(params);
  // PrepareParams refuses "order" without "sort_by", so the half-filled map is made by removing
  // one name from a valid pair.
  NormalizedParams order_only = params->sorting;
  order_only.erase("sort_by");
  EXPECT_EQ(
      PrepareRequest(Tables(), "sites", QueryMode::kAll, {}, {}, order_only).error().message(),
      "Sorting asked but order or field missing");
}

TEST(ListQuery, NormalisesInRuleOrder) {
  struct {
    std::string raw;
    // Follows the order in which the variant declares its alternatives: 0 list, 1 integer, 2
    // float, 3 boolean, 4 text. Reordering the variant means renumbering these rows. Among them,
    // 9223372036854775808 is one above the largest 64-bit integer and is expected as a float,
    // while 1e400 is too large for a double and stays text.
    std::size_t kind;  // index in QueryValue::value
    std::string bound;
  } cases[] = {
      {"[a,b]", 0, "[a,b]"},
      {"[]", 0, "[]"},
      {"7", 1, "7"},
      {"-12", 1, "-12"},
      {"+3", 1, "3"},
      {"1.5", 2, "1.5"},
      {"1e3", 2, "1000"},
      {".5", 2, "0.5"},
      {"-Inf", 2, "-Infinity"},
      {"NaN", 2, "NaN"},
      {"infinity", 2, "Infinity"},
      {"t", 4, "t"},
      {"F", 4, "F"},
      {"true", 3, "true"},
      {"TRUE", 3, "true"},
      {"True", 3, "true"},
      {"False", 3, "false"},
      {"tRue", 4, "tRue"},
      {"1e400", 4, "1e400"},
      {"1e-400", 2, "0"},
      {"0x10", 4, "0x10"},
      {" 7", 4, " 7"},
      {"+nan", 4, "+nan"},
      {"1_000", 4, "1_000"},
      {"9223372036854775808", 2, "9223372036854775808"},
      {"1e20", 2, "1e+20"},
      {"", 4, ""},
  };
  for (const auto& c : cases) {
    auto n = NormalizeQueryString({{"v", {c.raw}}});
    const QueryValue& v = n.at("v");
    EXPECT_EQ(v.value.index(), c.kind) << c.raw;
    EXPECT_EQ(v.BoundText(), c.bound) << c.raw;
    EXPECT_EQ(v.raw, c.raw);
  }
  // Only the commas split a list: spaces around an element and empty elements are kept.
  auto list = NormalizeQueryString({{"v", {"[ a,,b ]"}}});
  EXPECT_EQ(std::get<std::vector<std::string>>(list.at("v").value),
            (std::vector<std::string>{" a", "", "b "}));
}

}  // namespace
}  // namespace pm::handlers
