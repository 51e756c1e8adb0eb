/*
 * Turns the query string of a list request into a parameterised PostgreSQL SELECT or COUNT.
 * NormalizeQueryString types each value, PrepareParams divides the result into filters, sorting
 * and segmentation, and PrepareRequest writes the statement, with one Builder numbering its
 * placeholders. The clauses are built in SQL order, WHERE, ORDER BY, LIMIT and OFFSET, and the
 * values are bound in that same order. Column names from the request are matched against the
 * table's columns, and values are bound rather than written into the text.
 */
#include "handlers/list_query.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

#include "utils/strings.h"

namespace pm::handlers {
namespace {

using utils::Error;

constexpr std::string_view kClause = "clause";
constexpr std::string_view kStrictMode = "strict_mode";
constexpr std::string_view kStartTime = "starttime";
constexpr std::string_view kEndTime = "endtime";
constexpr std::string_view kFileInfoPrefix = "fileinfo_";
constexpr std::string_view kFileInfoColumn = "fileinfo";
constexpr std::string_view kMemberOperator = "->>";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal integer with an optional sign that fits 64 bits.
std::optional<std::int64_t> AsInteger(std::string_view s) {
  // from_chars takes a leading minus but no plus, so the plus is removed here.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s == "-") return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be used: "12abc" is no integer. A number beyond 64 bits is none either,
  // and Normalize then tries it as a float.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// A decimal or exponent float, or the words for infinity ("inf",
// "infinity", signed, any case) and not-a-number ("nan", any case). A
// finite number too large for a double is no float; one too small is 0.
std::optional<double> AsFloat(std::string_view s) {
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (utils::EqualFold(body, "inf") || utils::EqualFold(body, "infinity")) {
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  // Equal sizes mean no sign was removed, so "nan" counts but "-nan" does not.
  if (body.size() == s.size() && utils::EqualFold(body, "nan")) return std::nan("");

  // The decimal form: digits, an optional point and digits (at least one
  // digit in all), an optional exponent with at least one digit.
  std::size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < body.size() && IsDigit(body[i])) ++i, ++int_digits;
  const std::size_t int_end = i;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && IsDigit(body[i])) ++i, ++frac_digits;
  }
  // Lets "5." and ".5" pass but not "." or "e5".
  if (int_digits + frac_digits == 0) return std::nullopt;
  std::int64_t exponent = 0;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) exp_negative = body[i++] == '-';
    const std::size_t exp_start = i;
    while (i < body.size() && IsDigit(body[i])) {
      // The cap keeps a long exponent from overflowing: "1e99999999" stops growing at 999999,
      // still far beyond a double's range.
      if (exponent < 100000) exponent = exponent * 10 + (body[i] - '0');
      ++i;
    }
    if (i == exp_start) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  if (i != body.size()) return std::nullopt;

  double v = 0;
  auto [end, ec] =
      std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Overflow when the first significant digit stands at a positive power
    // of ten, underflow otherwise.
    std::size_t lead = 0;
    while (lead < int_end && body[lead] == '0') ++lead;
    // The power of ten of the first significant digit. "123e400" gives 3 - 1 + 400 = 402, an
    // overflow; "0.001e-400" gives -2 - 1 - 400 = -403, an underflow to 0.
    std::int64_t magnitude = 0;
    if (lead < int_end) {
      magnitude = static_cast<std::int64_t>(int_end - lead) - 1 + exponent;
    } else {
      // Starts behind the point and counts the zeros before the first significant digit.
      std::size_t j = int_end + 1, zeros = 0;
      while (j < body.size() && body[j] == '0') ++j, ++zeros;
      magnitude = -static_cast<std::int64_t>(zeros) - 1 + exponent;
    }
    if (magnitude > 0) return std::nullopt;
    v = 0;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

// Gives a raw text its type; the first test that fits wins: bracketed list, integer, float,
// boolean word, text. So "1" is an integer and not a boolean, and "1e3" is the double 1000. The
// raw text is kept beside the typed value because some conditions need it as it was typed.
QueryValue Normalize(const std::string& raw) {
  QueryValue q;
  q.raw = raw;
  if (raw.size() >= 2 && raw.front() == '[' && raw.back() == ']') {
    std::vector<std::string> items;
    std::string_view inner(raw.data() + 1, raw.size() - 2);
    // Splits at each comma without trimming, and empty items stay: "[a,,b]" gives "a", "" and "b".
    // "[]" gives one empty item, so an IN list always has a member.
    for (;;) {
      const auto comma = inner.find(',');
      items.emplace_back(inner.substr(0, comma));
      if (comma == std::string_view::npos) break;
      inner.remove_prefix(comma + 1);
    }
    q.value = std::move(items);
  } else if (auto i = AsInteger(raw)) {
    q.value = *i;
  } else if (auto f = AsFloat(raw)) {
    q.value = *f;
  } else if (raw == "t" || raw == "T" || raw == "f" || raw == "F") {
    q.value = raw;
  } else if (raw == "true" || raw == "TRUE" || raw == "True") {
    q.value = true;
  } else if (raw == "false" || raw == "FALSE" || raw == "False") {
    q.value = false;
  } else {
    q.value = raw;
  }
  return q;
}

// Writes the words PostgreSQL reads for the special values, and for the rest the shortest digits
// that give the same double back: 1.50 becomes "1.5".
std::string FloatText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;  // 64 characters always hold the shortest form
  return std::string(buf, end);
}

// A column as the statement names it: double-quoted when PostgreSQL reserves
// the word ("order" of flow parameters), as it is in the table's own SQL.
std::string SqlName(const db::ColumnMap& c) {
  static constexpr std::string_view kReserved[] = {"all",
                                                   "analyse",
                                                   "analyze",
                                                   "and",
                                                   "any",
                                                   "array",
                                                   "as",
                                                   "asc",
                                                   "asymmetric",
                                                   "authorization",
                                                   "binary",
                                                   "both",
                                                   "case",
                                                   "cast",
                                                   "check",
                                                   "collate",
                                                   "collation",
                                                   "column",
                                                   "concurrently",
                                                   "constraint",
                                                   "create",
                                                   "cross",
                                                   "current_catalog",
                                                   "current_date",
                                                   "current_role",
                                                   "current_schema",
                                                   "current_time",
                                                   "current_timestamp",
                                                   "current_user",
                                                   "default",
                                                   "deferrable",
                                                   "desc",
                                                   "distinct",
                                                   "do",
                                                   "else",
                                                   "end",
                                                   "except",
                                                   "false",
                                                   "fetch",
                                                   "for",
                                                   "foreign",
                                                   "freeze",
                                                   "from",
                                                   "full",
                                                   "grant",
                                                   "group",
                                                   "having",
                                                   "ilike",
                                                   "in",
                                                   "initially",
                                                   "inner",
                                                   "intersect",
                                                   "into",
                                                   "is",
                                                   "isnull",
                                                   "join",
                                                   "lateral",
                                                   "leading",
                                                   "left",
                                                   "like",
                                                   "limit",
                                                   "localtime",
                                                   "localtimestamp",
                                                   "natural",
                                                   "not",
                                                   "notnull",
                                                   "null",
                                                   "offset",
                                                   "on",
                                                   "only",
                                                   "or",
                                                   "order",
                                                   "outer",
                                                   "overlaps",
                                                   "placing",
                                                   "primary",
                                                   "references",
                                                   "returning",
                                                   "right",
                                                   "select",
                                                   "session_user",
                                                   "similar",
                                                   "some",
                                                   "symmetric",
                                                   "system_user",
                                                   "table",
                                                   "tablesample",
                                                   "then",
                                                   "to",
                                                   "trailing",
                                                   "true",
                                                   "union",
                                                   "unique",
                                                   "user",
                                                   "using",
                                                   "variadic",
                                                   "verbose",
                                                   "when",
                                                   "where",
                                                   "window",
                                                   "with"};
  for (std::string_view r : kReserved) {
    if (c.name() == r) return fmt::format("\"{}\"", r);
  }
  return std::string(c.name());
}

// The columns a request may name: stored and not secret.
const db::ColumnMap* FindColumn(const db::Table& t, std::string_view name) {
  for (const auto& c : t.columns()) {
    // A masked column gives the same null as a missing one, so callers answer "Unknown column" for
    // both and a request can neither filter nor sort by it.
    if (c.name() == name) return c.field().masked() ? nullptr : &c;
  }
  return nullptr;
}

Error UnknownColumn(std::string_view name) { return Error(fmt::format("Unknown column {}", name)); }

// Builds the statement's text and its bound values, numbering placeholders.
class Builder {
 public:
  // A new bound value; returns its placeholder number.
  int Bind(std::string text) {
    args_.emplace_back(std::move(text));
    // The size after the append is the number, since PostgreSQL counts placeholders from $1.
    return static_cast<int>(args_.size());
  }
  db::Args& args() { return args_; }

 private:
  db::Args args_;
};

// The conditions of one filter value on `target` (a column, or a column's
// member read as text).
void ValueConditions(Builder& b, const std::string& target, const QueryValue& v, bool strict,
                     std::vector<std::string>& out) {
  // One placeholder for each item: with one value bound before, "[a,b]" gives IN ($2,$3).
  if (const auto* list = std::get_if<std::vector<std::string>>(&v.value)) {
    std::string placeholders;
    for (const auto& item : *list) {
      if (!placeholders.empty()) placeholders += ',';
      placeholders += fmt::format("${}", b.Bind(item));
    }
    out.push_back(fmt::format("{} IN ({})", target, placeholders));
  } else if (const auto* text = v.text()) {
    // Strict mode asks for the exact text; otherwise the text may stand anywhere and case is
    // ignored.
    if (strict) {
      out.push_back(fmt::format("{}=${}", target, b.Bind(*text)));
    } else {
      out.push_back(fmt::format("{} ILIKE ${}", target, b.Bind(fmt::format("%{}%", *text))));
    }
  } else {
    // Numbers and booleans are compared for equality whether strict is set or not.
    out.push_back(fmt::format("{}=${}", target, b.Bind(v.BoundText())));
  }
}

// Adds the conditions of the filters to out and sets use_or for joining them. It stops at the
// first name that is neither a setting, a special form nor a column that may be named. The order
// of the tests decides what a name means: settings, time bounds, the fileinfo_ prefix, a ->>
// member, then a plain column.
utils::Status FilterConditions(Builder& b, const db::Table& t, const NormalizedParams& filters,
                               std::vector<std::string>& out, bool& use_or) {
  const auto clause = filters.find(std::string(kClause));
  // An empty clause is no setting; it falls through to the loop and is looked up as a column.
  const bool clause_is_setting = clause != filters.end() && !clause->second.raw.empty();
  use_or = clause_is_setting && clause->second.raw == "or";
  bool strict = false;
  if (auto s = filters.find(std::string(kStrictMode)); s != filters.end()) {
    const bool* on = std::get_if<bool>(&s->second.value);
    // Only a value typed as boolean true switches it on: "strict_mode=1" is an integer and leaves
    // it off.
    strict = on != nullptr && *on;
  }

  for (const auto& [name, value] : filters) {
    if (name == kStrictMode || (name == kClause && clause_is_setting)) continue;

    if (name == kStartTime || name == kEndTime) {
      const db::ColumnMap* start = FindColumn(t, kStartTime);
      const db::ColumnMap* end = FindColumn(t, kEndTime);
      if (start == nullptr || end == nullptr) return UnknownColumn(name);
      const char op = name == kStartTime ? '>' : '<';
      // One bound value serves both conditions: starttime=T gives starttime>$1 and endtime>$1,
      // while endtime=T gives the same pair with <. Rows equal to the bound are left out.
      const int n = b.Bind(value.BoundText());
      out.push_back(fmt::format("{}{}${}", start->name(), op, n));
      out.push_back(fmt::format("{}{}${}", end->name(), op, n));
      continue;
    }

    if (name.starts_with(kFileInfoPrefix)) {
      const db::ColumnMap* fileinfo = FindColumn(t, kFileInfoColumn);
      if (fileinfo == nullptr) return UnknownColumn(name);
      // The member name is bound as a value too: "fileinfo_owner=ab" gives fileinfo->>$1 ILIKE $2
      // with "owner" and "%ab%".
      const int member = b.Bind(name.substr(kFileInfoPrefix.size()));
      // Uses raw, so "007" is searched as typed and not as the integer 7; strict mode has no
      // effect here.
      const int pattern = b.Bind(fmt::format("%{}%", value.raw));
      out.push_back(fmt::format("{}->>${} ILIKE ${}", fileinfo->name(), member, pattern));
      continue;
    }

    if (const auto op = name.find(kMemberOperator); op != std::string::npos) {
      const std::string_view member_part =
          std::string_view(name).substr(op + kMemberOperator.size());
      const db::ColumnMap* column = FindColumn(t, std::string_view(name).substr(0, op));
      // The member must stand in single quotes, as in params->>'key'. The size test comes before
      // the quote tests so that front and back are not called on an empty view and a lone quote
      // does not count as both ends.
      if (column == nullptr || member_part.size() < 2 || member_part.front() != '\'' ||
          member_part.back() != '\'') {
        return UnknownColumn(name);
      }
      // Bound before ValueConditions binds the value, so the member has the lower number:
      // params->>$1 ILIKE $2.
      const int member = b.Bind(std::string(member_part.substr(1, member_part.size() - 2)));
      ValueConditions(b, fmt::format("{}->>${}", SqlName(*column), member), value, strict, out);
      continue;
    }

    const db::ColumnMap* column = FindColumn(t, name);
    if (column == nullptr) return UnknownColumn(name);
    ValueConditions(b, SqlName(*column), value, strict, out);
  }
  return {};
}

}  // namespace

// The text to bind, rebuilt from the typed value: "+5" becomes "5" and "True" becomes "true". A
// list has no single typed text and falls back to raw.
std::string QueryValue::BoundText() const {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
  if (const auto* f = std::get_if<double>(&value)) return FloatText(*f);
  if (const auto* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  return raw;
}

NormalizedParams NormalizeQueryString(const QueryValues& values) {
  NormalizedParams out;
  for (const auto& [name, list] : values) {
    // Only the first value of a repeated parameter counts, and one without a value is read as
    // empty text.
    out.emplace(name, Normalize(list.empty() ? std::string() : list.front()));
  }
  return out;
}

// Moves map nodes out of filters, so that what remains there is read as filter settings and
// conditions on the table. The names order and sort_by are thus reserved for sorting, limit and
// offset for paging.
utils::Result<ListParams> PrepareParams(const QueryValues& values) {
  ListParams p;
  p.filters = NormalizeQueryString(values);
  for (std::string_view name : {"order", "sort_by"}) {
    if (auto node = p.filters.extract(std::string(name))) p.sorting.insert(std::move(node));
  }
  if (!p.sorting.empty()) {
    // One of the two alone is refused; with neither, the list is left unsorted.
    for (std::string_view name : {"order", "sort_by"}) {
      if (!p.sorting.contains(std::string(name)))
        return Error(fmt::format("Missing parameter {} ", name));
    }
  }
  for (std::string_view name : {"limit", "offset"}) {
    if (auto node = p.filters.extract(std::string(name))) p.segmentation.insert(std::move(node));
  }
  return p;
}

// Looks the table up by name and hands over to the overload below, which builds the statement; an
// empty or unknown name is an error.
utils::Result<ListStatement> PrepareRequest(const db::TableMap& map, std::string_view table,
                                            QueryMode mode, const NormalizedParams& segmentation,
                                            const NormalizedParams& filters,
                                            const NormalizedParams& sorting) {
  if (table.empty()) return Error("Table can't be nil");
  const db::Table* t = map.FindTable(table);
  if (t == nullptr) return Error(fmt::format("Unknown table {}", table));
  return PrepareRequest(t, mode, segmentation, filters, sorting);
}

// For a table t with columns name and id, the parameters name=ab, sort_by=id, order=asc, limit=10
// and offset=20 give "SELECT * FROM t WHERE name ILIKE $1 ORDER BY id asc LIMIT $2 OFFSET $3" with
// "%ab%", "10" and "20". SelectPage passes neither sorting nor segmentation for its count, so the
// total covers all pages.
utils::Result<ListStatement> PrepareRequest(const db::Table* table, QueryMode mode,
                                            const NormalizedParams& segmentation,
                                            const NormalizedParams& filters,
                                            const NormalizedParams& sorting) {
  if (table == nullptr) return Error("Table can't be nil");
  ListStatement st;
  st.sql = fmt::format("{} FROM {}", mode == QueryMode::kCount ? "SELECT COUNT(1)" : "SELECT *",
                       table->name());
  Builder b;

  if (!filters.empty()) {
    std::vector<std::string> conditions;
    bool use_or = false;
    PM_TRY(FilterConditions(b, *table, filters, conditions, use_or));
    // Settings alone add no condition, and a WHERE with nothing behind it would be a syntax error.
    if (!conditions.empty()) {
      st.sql += " WHERE ";
      // A single operator joins them all, so no brackets are needed.
      st.sql += fmt::format("{}", fmt::join(conditions, use_or ? " OR " : " AND "));
    }
  }

  if (!sorting.empty()) {
    const auto order = sorting.find("order");
    const auto sort_by = sorting.find("sort_by");
    if (order == sorting.end() || sort_by == sorting.end()) {
      return Error("Sorting asked but order or field missing");
    }
    // The direction is written into the SQL text and cannot be bound, so only these two spellings
    // pass.
    if (order->second.raw != "asc" && order->second.raw != "desc") {
      return Error("Unknown value for order, must be asc or desc");
    }
    const db::ColumnMap* column = FindColumn(*table, sort_by->second.raw);
    if (column == nullptr) return UnknownColumn(sort_by->second.raw);
    // The quoting in SqlName matters here: sort_by=order gives ORDER BY "order", where the bare
    // word would not parse.
    st.sql += fmt::format(" ORDER BY {} {}", SqlName(*column), order->second.raw);
  }

  if (auto limit = segmentation.find("limit"); limit != segmentation.end()) {
    st.sql += fmt::format(" LIMIT ${}", b.Bind(limit->second.BoundText()));
  }
  if (auto offset = segmentation.find("offset"); offset != segmentation.end()) {
    st.sql += fmt::format(" OFFSET ${}", b.Bind(offset->second.BoundText()));
  }
  st.args = std::move(b.args());
  return st;
}

}  // namespace pm::handlers
