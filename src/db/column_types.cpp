/*
 * Converts nullable strings, integers and times, and text maps and lists stored as JSON, between
 * their C++ values and SQL cells, JSON and YAML. Each type has a traits struct of static
 * functions, and the Type() functions at the end hand it to ScalarType, which yields the type's
 * description. Problems in the input come back as a Status, and a reader that returns an error
 * leaves its target as it was. The map and list types use one shared reader for both SQL text and
 * JSON values, so the same shapes are accepted from either.
 */
#include "db/column_types.h"

#include <re2/re2.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace pm::db {
namespace {

using utils::Error;
using utils::Status;

// Returned by the map and list types for a SQL NULL and for a cell that is neither text nor bytes.
constexpr std::string_view kIncompatible = "Incompatible type for JsonText";

// JSON text of a string: quotes, backslashes and control characters
// escaped, everything else as it is (invalid UTF-8 replaced).
std::string Quote(const std::string& s) {
  // The -1 keeps the output on one line without added spaces, and false leaves non-ASCII
  // characters unescaped. The library's default handler would throw on invalid UTF-8, so replace
  // is what lets Text() write such strings.
  return JsonValue(s).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Error ReaderError(const JsonValue::exception& e) { return Error(e.what()); }

utils::Result<JsonValue> ParseText(std::string_view text) {
  // The library reports malformed text by throwing, and here that becomes an ordinary error
  // result. An empty text is malformed too, so an empty cell is an error and not an empty map or
  // list.
  try {
    return JsonValue::parse(text);
  } catch (const JsonValue::exception& e) {
    return ReaderError(e);
  }
}

// --- NullString ---------------------------------------------------------

struct NullStringTraits {
  static constexpr std::string_view kName = "NullString";
  // No text stands for an absent value, which keeps it apart from a present empty string.
  static std::optional<std::string> ToSql(const NullString& v) {
    if (!v.Valid) return std::nullopt;
    return v.String;
  }
  static Status FromSql(NullString& v, const Cell& c) {
    if (c.null) {
      v = NullString();
    } else {
      v = NullString(std::string(c.text));
    }
    return {};
  }
  static void ToJson(const NullString& v, JsonValue& j) {
    if (v.Valid)
      j = v.String;
    else
      j = nullptr;
  }
  static Status FromJson(NullString& v, const JsonValue& j) {
    if (j.is_null()) {
      v = NullString();
      return {};
    }
    // Nothing is converted to text: the number 5 fails with "cannot unmarshal number into value of
    // type string".
    if (!j.is_string())
      return Error("json: cannot unmarshal " + std::string(j.type_name()) +
                   " into value of type string");
    v = NullString(j.get<std::string>());
    return {};
  }
  static void ToYaml(const NullString& v, YAML::Node& n) {
    if (v.Valid)
      n = v.String;
    else
      n = YAML::Node(YAML::NodeType::Null);
  }
  static Status FromYaml(NullString& v, const YAML::Node& n) {
    // Only a YAML null (null, ~ or nothing, unquoted) is absent; every other
    // scalar, the quoted text "null" included, is present as written.
    if (n.IsNull()) {
      v = NullString();
      return {};
    }
    if (!n.IsScalar()) return Error("yaml: cannot unmarshal a collection into NullString");
    v = NullString(n.Scalar());
    return {};
  }
  // Absence is lost here, as an absent string and a present empty one both give "".
  static Scalar ToScalar(const NullString& v) { return v.Valid ? v.String : std::string(); }
  // A present empty string is not zero, so being zero takes both the missing flag and the empty
  // text.
  static bool IsZero(const NullString& v) { return !v.Valid && v.String.empty(); }
};

// --- NullInt64 ----------------------------------------------------------

struct NullInt64Traits {
  static constexpr std::string_view kName = "NullInt64";
  static std::optional<std::string> ToSql(const NullInt64& v) {
    if (!v.Valid) return std::nullopt;
    return std::to_string(v.Int64);
  }
  static Status FromSql(NullInt64& v, const Cell& c) {
    if (c.null) {
      v = NullInt64();
      return {};
    }
    // The number is read into a local first. If the cell does not hold an integer, PM_TRY returns
    // before v is touched.
    std::int64_t n = 0;
    PM_TRY(FieldTraits<std::int64_t>::Type().FromSql(&n, c));
    v = NullInt64(n);
    return {};
  }
  static void ToJson(const NullInt64& v, JsonValue& j) {
    if (v.Valid)
      j = v.Int64;
    else
      j = nullptr;
  }
  static Status FromJson(NullInt64& v, const JsonValue& j) {
    if (j.is_null()) {
      v = NullInt64();
      return {};
    }
    const std::string raw = j.dump();
    static const RE2 kInt(R"([-+]?[0-9]+)");
    std::int64_t n = 0;
    // The type check turns away 3.0 and the string "3", and the capture into n checks the range.
    // For example, 9223372036854775808 is an integer to the JSON library and matches the digits,
    // but it exceeds std::int64_t by one, so the match fails and the error quotes it.
    if (!j.is_number_integer() || !RE2::FullMatch(raw, kInt) ||
        !RE2::FullMatch(raw, R"(([-+]?[0-9]+))", &n)) {
      return Error("'" + raw + "' is not a valid JSON int");
    }
    v = NullInt64(n);
    return {};
  }
  static void ToYaml(const NullInt64& v, YAML::Node& n) {
    if (v.Valid)
      n = v.Int64;
    else
      n = YAML::Node(YAML::NodeType::Null);
  }
  static Status FromYaml(NullInt64& v, const YAML::Node& n) {
    if (n.IsNull()) {
      v = NullInt64();
      return {};
    }
    std::int64_t i = 0;
    // Only decimal digits with an optional sign pass, so 0x10 and 1_000 are refused and 010 reads
    // as ten. A number too large for std::int64_t fails here as well. For a collection, which has
    // no text to quote, the message shows "?" instead.
    if (!n.IsScalar() || !RE2::FullMatch(n.Scalar(), R"(([-+]?[0-9]+))", &i)) {
      return Error("'" + (n.IsScalar() ? n.Scalar() : std::string("?")) + "' is not a valid int");
    }
    v = NullInt64(i);
    return {};
  }
  // An absent number gives 0, the same as a stored 0; a caller that must tell them apart has to
  // look at Valid.
  static Scalar ToScalar(const NullInt64& v) { return v.Valid ? v.Int64 : std::int64_t{0}; }
  static std::vector<std::string> MarshalCSV(const NullInt64& v) {
    // Exactly one cell comes back even when the value is absent, so the row keeps its width.
    return {v.Valid ? std::to_string(v.Int64) : std::string()};
  }
  // An empty list means no headings of its own, and the column is then headed by the field's name.
  static std::vector<std::string> CSVColumns() { return {}; }
  static bool IsZero(const NullInt64& v) { return !v.Valid && v.Int64 == 0; }
};

// --- NullTime -----------------------------------------------------------

struct NullTimeTraits {
  static constexpr std::string_view kName = "NullTime";
  static constexpr std::string_view kSqlType = "timestamp with time zone";
  static std::optional<std::string> ToSql(const NullTime& v) {
    if (!v.Valid) return std::nullopt;
    return v.Time.SqlText();
  }
  static Status FromSql(NullTime& v, const Cell& c) {
    // Only a time value is present; anything else reads as absent.
    if (c.null || c.kind != CellKind::kTime) {
      v = NullTime();
      return {};
    }
    auto t = utils::Time::ParseSql(c.text);
    // Text that does not parse as a time also becomes absent, without an error. The JSON and YAML
    // readers below are stricter and return the parse error.
    v = t.ok() ? NullTime(*t) : NullTime();
    return {};
  }
  static void ToJson(const NullTime& v, JsonValue& j) {
    if (v.Valid)
      j = v.Time.RFC3339Nano();
    else
      j = nullptr;
  }
  static Status FromJson(NullTime& v, const JsonValue& j) {
    if (j.is_null()) {
      v = NullTime();
      return {};
    }
    if (!j.is_string())
      return Error("parsing time " + j.dump() + " as \"2006-01-02T15:04:05Z07:00\": cannot parse");
    auto t = utils::Time::ParseRFC3339(j.get<std::string>());
    if (!t.ok()) return t.error();
    v = NullTime(*t);
    return {};
  }
  static void ToYaml(const NullTime& v, YAML::Node& n) {
    if (v.Valid)
      n = v.Time.RFC3339Nano();
    else
      n = YAML::Node(YAML::NodeType::Null);
  }
  static Status FromYaml(NullTime& v, const YAML::Node& n) {
    if (n.IsNull()) {
      v = NullTime();
      return {};
    }
    if (!n.IsScalar()) return Error("yaml: cannot unmarshal a collection into NullTime");
    auto t = utils::Time::ParseRFC3339(n.Scalar());
    if (!t.ok()) return t.error();
    v = NullTime(*t);
    return {};
  }
  static Scalar ToScalar(const NullTime& v) {
    if (!v.Valid) return std::monostate{};
    return v.Time;
  }
  // Even an absent time answers false, so this type never counts as zero.
  static bool IsZero(const NullTime&) { return false; }
};

// --- Json -----------------------------------------------------------------

Status JsonFromValue(Json& v, const JsonValue& j) {
  // A JSON null is accepted and gives an empty map, although a SQL NULL is refused in FromSql
  // before it gets here.
  if (j.is_null()) {
    v = Json();
    return {};
  }
  if (!j.is_object()) {
    return Error("json: cannot unmarshal " + std::string(j.type_name()) +
                 " into value of type map[string]string");
  }
  // The entries are collected aside and moved in at the end, so a bad value halfway through leaves
  // v unchanged.
  std::map<std::string, std::string> values;
  for (const auto& [key, value] : j.items()) {
    // A null value is refused like a number or a list, whereas the YAML reader below takes it as
    // empty text.
    if (!value.is_string()) {
      return Error("json: cannot unmarshal " + std::string(value.type_name()) +
                   " into value of type string");
    }
    values[key] = value.get<std::string>();
  }
  v = Json(std::move(values));
  return {};
}

struct JsonTraits {
  static constexpr std::string_view kName = "Json";
  // There is always a text: an empty map is stored as "{}" and not as NULL, which FromSql would
  // reject on the way back.
  static std::optional<std::string> ToSql(const Json& v) { return v.Text(); }
  static Status FromSql(Json& v, const Cell& c) {
    if (c.null || (c.kind != CellKind::kText && c.kind != CellKind::kBytes)) {
      return Error(std::string(kIncompatible));
    }
    PM_TRY_ASSIGN(auto j, ParseText(c.text));
    return JsonFromValue(v, j);
  }
  static void ToJson(const Json& v, JsonValue& j) {
    // Starting from an object makes an empty map come out as {} and not as null.
    j = JsonValue::object();
    for (const auto& [k, val] : v.values()) j[k] = val;
  }
  static Status FromJson(Json& v, const JsonValue& j) { return JsonFromValue(v, j); }
  static void ToYaml(const Json& v, YAML::Node& n) {
    n = YAML::Node(YAML::NodeType::Map);
    for (const auto& [k, val] : v.values()) n[k] = val;
  }
  static Status FromYaml(Json& v, const YAML::Node& n) {
    if (n.IsNull()) {
      v = Json();
      return {};
    }
    if (!n.IsMap()) return Error("yaml: cannot unmarshal into map[string]string");
    std::map<std::string, std::string> values;
    for (const auto& item : n) {
      if (!item.second.IsScalar() && !item.second.IsNull()) {
        return Error("yaml: cannot unmarshal a collection into string");
      }
      // A plain scalar is kept as it is written, so the value 5 becomes the text "5".
      values[item.first.Scalar()] = item.second.IsNull() ? "" : item.second.Scalar();
    }
    v = Json(std::move(values));
    return {};
  }
  static bool IsZero(const Json& v) { return v.empty(); }

  static const FieldType* Elem() { return &TypeOf<std::string>(); }
  // Gives generic code access to a Json through untyped pointers, which must really point to one.
  // The functions look up a key, list the keys, add a key and clear the map. Elem is passed
  // uncalled, so setting up this static object does not itself ask for the string type.
  static inline const MapView kMap{
      Elem,
      [](const void* m, std::string_view key) -> const void* {
        const auto& values = static_cast<const Json*>(m)->values();
        auto it = values.find(std::string(key));
        // A missing key gives null and a key with empty text gives a pointer to that text, so
        // callers can tell the two apart. The pointer leads into the map itself and must not
        // outlive the entry.
        return it == values.end() ? nullptr : &it->second;
      },
      [](const void* m) {
        std::vector<std::string> keys;
        for (const auto& [k, v] : static_cast<const Json*>(m)->values()) keys.push_back(k);
        return keys;
      },
      [](void* m, const std::string& key) -> void* {
        // Returns the slot for the key, created with empty text when the key is new; a key already
        // there keeps its old text until the caller overwrites it.
        return &static_cast<Json*>(m)->values()[key];
      },
      [](void* m) { static_cast<Json*>(m)->values().clear(); },
  };
};

// --- StringArray ------------------------------------------------------------

Status ArrayFromValue(StringArray& v, const JsonValue& j) {
  // Null makes the list absent, which is kept apart from a present empty list through every format
  // here.
  if (j.is_null()) {
    v.SetAbsent();
    return {};
  }
  if (!j.is_array()) {
    return Error("json: cannot unmarshal " + std::string(j.type_name()) +
                 " into value of type []string");
  }
  std::vector<std::string> values;
  for (const auto& item : j) {
    if (!item.is_string()) {
      return Error("json: cannot unmarshal " + std::string(item.type_name()) +
                   " into value of type string");
    }
    values.push_back(item.get<std::string>());
  }
  v.Set(std::move(values));
  return {};
}

struct StringArrayTraits {
  static constexpr std::string_view kName = "StringArray";
  // An absent list is stored as the JSON text "null", not as a SQL NULL. ArrayFromValue turns that
  // text back into an absent list, while FromSql refuses a real NULL.
  static std::optional<std::string> ToSql(const StringArray& v) { return v.Text(); }
  static Status FromSql(StringArray& v, const Cell& c) {
    if (c.null || (c.kind != CellKind::kText && c.kind != CellKind::kBytes)) {
      return Error(std::string(kIncompatible));
    }
    PM_TRY_ASSIGN(auto j, ParseText(c.text));
    return ArrayFromValue(v, j);
  }
  static void ToJson(const StringArray& v, JsonValue& j) {
    if (v.absent()) {
      j = nullptr;
      return;
    }
    j = JsonValue::array();
    for (const auto& s : v.values()) j.push_back(s);
  }
  static Status FromJson(StringArray& v, const JsonValue& j) { return ArrayFromValue(v, j); }
  static void ToYaml(const StringArray& v, YAML::Node& n) {
    if (v.absent()) {
      n = YAML::Node(YAML::NodeType::Null);
      return;
    }
    n = YAML::Node(YAML::NodeType::Sequence);
    for (const auto& s : v.values()) n.push_back(s);
  }
  static Status FromYaml(StringArray& v, const YAML::Node& n) {
    if (n.IsNull()) {
      v.SetAbsent();
      return {};
    }
    if (!n.IsSequence()) return Error("yaml: cannot unmarshal into []string");
    std::vector<std::string> values;
    for (const auto& item : n) {
      // A null item is not a scalar and is refused too, so a list cannot pick up empty texts by
      // accident.
      if (!item.IsScalar()) return Error("yaml: cannot unmarshal a collection into string");
      values.push_back(item.Scalar());
    }
    v.Set(std::move(values));
    return {};
  }
  // An absent list and a present empty one both count as zero, although they are written
  // differently.
  static bool IsZero(const StringArray& v) { return v.values().empty(); }

  static const FieldType* Elem() { return &TypeOf<std::string>(); }
  // The list counterpart of kMap: size, element by index, append and clear. The index must be
  // below the size, as nothing checks it. Clearing makes the list absent, so one that is cleared
  // and gets no elements is written as null, not as [].
  static inline const ListView kList{
      Elem,
      [](const void* l) { return static_cast<const StringArray*>(l)->values().size(); },
      [](const void* l, std::size_t i) -> const void* {
        return &static_cast<const StringArray*>(l)->values()[i];
      },
      [](void* l) -> void* {
        auto* a = static_cast<StringArray*>(l);
        // The list must be present before it takes an element, since Text() writes "null" for an
        // absent list whatever values it holds.
        if (a->absent()) a->Set({});
        // The pointer is to the new empty string, for the caller to fill before the next append,
        // which may move the elements.
        return &a->mutable_values().emplace_back();
      },
      [](void* l) { static_cast<StringArray*>(l)->SetAbsent(); },
  };
};

}  // namespace

// A missing key and a key with empty text give the same result.
std::string Json::Get(const std::string& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? std::string() : it->second;
}

void Json::Merge(const Json& other) {
  // On a shared key the other map wins, and keys found only here stay: {a:1, b:2} merged with
  // {b:3, c:4} gives {a:1, b:3, c:4}.
  for (const auto& [k, v] : other.values_) values_[k] = v;
}

// Builds compact JSON, such as {"a":"1","b":"2"}, with a comma before every entry but the first.
// Keys are quoted and escaped just like values, so any key text gives valid JSON.
std::string Json::Text() const {
  std::string out = "{";
  bool first = true;
  for (const auto& [k, v] : values_) {
    if (!first) out += ',';
    first = false;
    out += Quote(k);
    out += ':';
    out += Quote(v);
  }
  return out + "}";
}

bool StringArray::Contains(std::string_view text) const {
  return std::find(values_.begin(), values_.end(), text) != values_.end();
}

// Three outcomes are possible: null for an absent list, [] for a present empty one, and otherwise
// the quoted items, as in ["a","b"].
std::string StringArray::Text() const {
  if (!present_) return "null";
  std::string out = "[";
  for (std::size_t i = 0; i < values_.size(); ++i) {
    if (i) out += ',';
    out += Quote(values_[i]);
  }
  return out + "]";
}

// The traits structs are local to this file, so other code reaches them through these Type()
// functions. Their members differ: only NullTime names a SQL type, only NullInt64 has CSV
// functions, and only Json and StringArray offer a map or list view.
const FieldType& FieldTraits<NullString>::Type() {
  return ScalarType<NullString, NullStringTraits>();
}
const FieldType& FieldTraits<NullInt64>::Type() { return ScalarType<NullInt64, NullInt64Traits>(); }
const FieldType& FieldTraits<NullTime>::Type() { return ScalarType<NullTime, NullTimeTraits>(); }
const FieldType& FieldTraits<Json>::Type() { return ScalarType<Json, JsonTraits>(); }
const FieldType& FieldTraits<StringArray>::Type() {
  return ScalarType<StringArray, StringArrayTraits>();
}

}  // namespace pm::db
