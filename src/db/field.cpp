#include "db/field.h"

#include "utils/strings.h"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>


namespace pm::db {
namespace {

using utils::Error;
using utils::Status;

using utils::EqualFold;
std::string Lower(std::string_view s) { return utils::AsciiLower(s); }

std::string JsonKind(const JsonValue& j) {
  switch (j.type()) {
    case JsonValue::value_t::null: return "null";
    case JsonValue::value_t::boolean: return "bool";
    case JsonValue::value_t::string: return "string";
    case JsonValue::value_t::array: return "array";
    case JsonValue::value_t::object: return "object";
    default: return "number";
  }
}

Error JsonTypeError(const JsonValue& j, std::string_view type) {
  return Error(fmt::format("json: cannot unmarshal {} into value of type {}", JsonKind(j), type));
}

Error ScanError(const Cell& c, std::string_view type, std::string_view why) {
  if (c.null) return Error(fmt::format("converting NULL to {} is unsupported", type));
  return Error(fmt::format("converting \"{}\" to {}: {}", c.text, type, why));
}

template <class I>
Status ParseInt(std::string_view text, I& out, std::string_view type, const Cell* cell) {
  I v{};
  const auto* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  if (ec == std::errc::result_out_of_range) {
    return cell ? ScanError(*cell, type, "value out of range")
                : Error(fmt::format("strconv.ParseInt: parsing \"{}\": value out of range", text));
  }
  if (ec != std::errc() || p != end) {
    return cell ? ScanError(*cell, type, "invalid syntax")
                : Error(fmt::format("strconv.ParseInt: parsing \"{}\": invalid syntax", text));
  }
  out = v;
  return {};
}

// --- integers -----------------------------------------------------------

template <class I>
struct IntTraits {
  static std::optional<std::string> ToSql(const I& v) { return std::to_string(v); }
  static Status FromSql(I& v, const Cell& c) {
    if (c.null) return ScanError(c, Name(), "");
    if (c.kind == CellKind::kFloat) {
      double d = 0;
      auto [p, ec] = std::from_chars(c.text.data(), c.text.data() + c.text.size(), d);
      if (ec != std::errc() || d != std::floor(d)) return ScanError(c, Name(), "invalid syntax");
      v = static_cast<I>(d);
      return {};
    }
    return ParseInt(c.text, v, Name(), &c);
  }
  static void ToJson(const I& v, JsonValue& j) { j = v; }
  static Status FromJson(I& v, const JsonValue& j) {
    if (j.is_null()) return {};
    if (j.is_number_integer()) {
      // Range check through the widest type of the same signedness.
      if constexpr (std::is_signed_v<I>) {
        if (j.is_number_unsigned() && j.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
          return Error(fmt::format("json: cannot unmarshal number {} into value of type {}", j.dump(), Name()));
        const auto n = j.get<std::int64_t>();
        if (n < std::numeric_limits<I>::min() || n > std::numeric_limits<I>::max())
          return Error(fmt::format("json: cannot unmarshal number {} into value of type {}", j.dump(), Name()));
        v = static_cast<I>(n);
      } else {
        if (!j.is_number_unsigned() || j.get<std::uint64_t>() > std::numeric_limits<I>::max())
          return Error(fmt::format("json: cannot unmarshal number {} into value of type {}", j.dump(), Name()));
        v = static_cast<I>(j.get<std::uint64_t>());
      }
      return {};
    }
    if (j.is_number_float()) {
      return Error(fmt::format("json: cannot unmarshal number {} into value of type {}", j.dump(), Name()));
    }
    return JsonTypeError(j, Name());
  }
  static void ToYaml(const I& v, YAML::Node& n) { n = static_cast<std::conditional_t<(sizeof(I) < 4), int, I>>(v); }
  static Status FromYaml(I& v, const YAML::Node& n) {
    if (n.IsNull()) return {};
    if (!n.IsScalar()) return Error(fmt::format("yaml: cannot unmarshal into {}", Name()));
    return ParseInt(n.Scalar(), v, Name(), nullptr);
  }
  static Scalar ToScalar(const I& v) {
    if constexpr (std::is_signed_v<I>) return static_cast<std::int64_t>(v);
    else return static_cast<std::uint64_t>(v);
  }
  static bool IsZero(const I& v) { return v == 0; }
  static bool SetInt(I& v, std::int64_t n) {
    v = static_cast<I>(n);
    return true;
  }
  static std::string_view Name() {
    if constexpr (std::is_same_v<I, std::int8_t>) return "int8";
    else if constexpr (std::is_same_v<I, std::int16_t>) return "int16";
    else if constexpr (std::is_same_v<I, std::int32_t>) return "int32";
    else if constexpr (std::is_same_v<I, std::int64_t>) return "int64";
    else if constexpr (std::is_same_v<I, std::uint8_t>) return "uint8";
    else if constexpr (std::is_same_v<I, std::uint16_t>) return "uint16";
    else if constexpr (std::is_same_v<I, std::uint32_t>) return "uint32";
    else return "uint64";
  }
};

template <class I>
const FieldType& IntType() {
  static const FieldType type = [] {
    FieldType t = internal::MakeScalarType<I, IntTraits<I>>();
    t.name = IntTraits<I>::Name();
    if constexpr (sizeof(I) == 1) {
      t.sql_type = "varchar";  // 8-bit integers are stored as text
    } else if constexpr (sizeof(I) == 8) {
      t.sql_type = "bigint";
      t.serial_type = "bigserial";
    } else {
      t.sql_type = "integer";
      t.serial_type = "serial";
    }
    return t;
  }();
  return type;
}

// --- other scalars ----------------------------------------------------------

struct BoolTraits {
  static constexpr std::string_view kName = "bool";
  static constexpr std::string_view kSqlType = "boolean";
  static std::optional<std::string> ToSql(const bool& v) { return v ? "true" : "false"; }
  static Status FromSql(bool& v, const Cell& c) {
    if (c.null) return ScanError(c, kName, "");
    const std::string t = Lower(c.text);
    if (t == "t" || t == "true" || t == "1") v = true;
    else if (t == "f" || t == "false" || t == "0") v = false;
    else return ScanError(c, kName, "invalid syntax");
    return {};
  }
  static void ToJson(const bool& v, JsonValue& j) { j = v; }
  static Status FromJson(bool& v, const JsonValue& j) {
    if (j.is_null()) return {};
    if (!j.is_boolean()) return JsonTypeError(j, kName);
    v = j.get<bool>();
    return {};
  }
  static void ToYaml(const bool& v, YAML::Node& n) { n = v; }
  static Status FromYaml(bool& v, const YAML::Node& n) {
    if (n.IsNull()) return {};
    bool b = false;
    if (!n.IsScalar() || !YAML::convert<bool>::decode(n, b)) {
      return Error("yaml: cannot unmarshal " + (n.IsScalar() ? n.Scalar() : std::string("value")) + " into bool");
    }
    v = b;
    return {};
  }
  static Scalar ToScalar(const bool& v) { return v; }
  static bool IsZero(const bool& v) { return !v; }
};

template <class D>
struct FloatTraits {
  static constexpr std::string_view kName = sizeof(D) == 4 ? "float32" : "float64";
  static constexpr std::string_view kSqlType = "real";
  static std::optional<std::string> ToSql(const D& v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    return fmt::format("{}", v);
  }
  static Status FromSql(D& v, const Cell& c) {
    if (c.null) return ScanError(c, kName, "");
    const std::string t(c.text);
    if (t == "NaN") v = std::numeric_limits<D>::quiet_NaN();
    else if (t == "Infinity") v = std::numeric_limits<D>::infinity();
    else if (t == "-Infinity") v = -std::numeric_limits<D>::infinity();
    else {
      char* end = nullptr;
      const double d = std::strtod(t.c_str(), &end);
      if (end != t.c_str() + t.size() || t.empty()) return ScanError(c, kName, "invalid syntax");
      v = static_cast<D>(d);
    }
    return {};
  }
  static void ToJson(const D& v, JsonValue& j) { j = v; }
  static Status FromJson(D& v, const JsonValue& j) {
    if (j.is_null()) return {};
    if (!j.is_number()) return JsonTypeError(j, kName);
    v = j.get<D>();
    return {};
  }
  static void ToYaml(const D& v, YAML::Node& n) { n = v; }
  static Status FromYaml(D& v, const YAML::Node& n) {
    if (n.IsNull()) return {};
    D d{};
    if (!n.IsScalar() || !YAML::convert<D>::decode(n, d)) return Error("yaml: cannot unmarshal into float");
    v = d;
    return {};
  }
  static Scalar ToScalar(const D& v) { return static_cast<double>(v); }
  static bool IsZero(const D& v) { return v == 0; }
};

struct StringTraits {
  static constexpr std::string_view kName = "string";
  static std::optional<std::string> ToSql(const std::string& v) { return v; }
  static Status FromSql(std::string& v, const Cell& c) {
    if (c.null) return ScanError(c, kName, "");
    v.assign(c.text);
    return {};
  }
  static void ToJson(const std::string& v, JsonValue& j) { j = v; }
  static Status FromJson(std::string& v, const JsonValue& j) {
    if (j.is_null()) return {};
    if (!j.is_string()) return JsonTypeError(j, kName);
    v = j.get<std::string>();
    return {};
  }
  static void ToYaml(const std::string& v, YAML::Node& n) { n = v; }
  static Status FromYaml(std::string& v, const YAML::Node& n) {
    if (n.IsNull()) return {};
    if (!n.IsScalar()) return Error("yaml: cannot unmarshal a collection into string");
    v = n.Scalar();
    return {};
  }
  static Scalar ToScalar(const std::string& v) { return v; }
  static bool IsZero(const std::string& v) { return v.empty(); }
};

struct TimeTraits {
  static constexpr std::string_view kName = "time.Time";
  static constexpr std::string_view kSqlType = "timestamp with time zone";
  static std::optional<std::string> ToSql(const utils::Time& v) { return v.SqlText(); }
  static Status FromSql(utils::Time& v, const Cell& c) {
    if (c.null) return Error("unsupported Scan, storing NULL into type time.Time");
    auto t = ParseSqlTimestamp(c.text);
    if (!t.ok()) return t.error();
    v = *t;
    return {};
  }
  static void ToJson(const utils::Time& v, JsonValue& j) { j = v.RFC3339Nano(); }
  static Status FromJson(utils::Time& v, const JsonValue& j) {
    if (j.is_null()) return {};
    if (!j.is_string()) return JsonTypeError(j, kName);
    auto t = utils::Time::ParseRFC3339(j.get<std::string>());
    if (!t.ok()) return t.error();
    v = *t;
    return {};
  }
  static void ToYaml(const utils::Time& v, YAML::Node& n) { n = v.RFC3339Nano(); }
  static Status FromYaml(utils::Time& v, const YAML::Node& n) {
    if (n.IsNull()) return {};
    if (!n.IsScalar()) return Error("yaml: cannot unmarshal a collection into time");
    auto t = utils::Time::ParseRFC3339(n.Scalar());
    if (!t.ok()) return t.error();
    v = *t;
    return {};
  }
  static Scalar ToScalar(const utils::Time& v) { return v; }
  static bool IsZero(const utils::Time&) { return false; }  // a struct is never empty
};

struct BytesTraits {
  static constexpr std::string_view kName = "[]uint8";
  static constexpr std::string_view kSqlType = "bytea";
  static std::optional<std::string> ToSql(const std::vector<std::uint8_t>& v) {
    std::string out = "\\x";
    for (auto b : v) out += fmt::format("{:02x}", b);
    return out;
  }
  static Status FromSql(std::vector<std::uint8_t>& v, const Cell& c) {
    if (c.null) {
      v.clear();
      return {};
    }
    std::string_view t = c.text;
    if (t.substr(0, 2) != "\\x") {
      v.assign(t.begin(), t.end());
      return {};
    }
    t.remove_prefix(2);
    if (t.size() % 2) return ScanError(c, kName, "invalid hex");
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < t.size(); i += 2) {
      unsigned b = 0;
      auto [p, ec] = std::from_chars(t.data() + i, t.data() + i + 2, b, 16);
      if (ec != std::errc() || p != t.data() + i + 2) return ScanError(c, kName, "invalid hex");
      out.push_back(static_cast<std::uint8_t>(b));
    }
    v = std::move(out);
    return {};
  }
  static bool IsZero(const std::vector<std::uint8_t>& v) { return v.empty(); }
};

}  // namespace

// --- timestamps as PostgreSQL writes them ------------------------------------

utils::Result<utils::Time> ParseSqlTimestamp(std::string_view s) {
  // "YYYY-MM-DD HH:MM:SS[.ffffff][+HH[:MM[:SS]]][ BC]"
  const std::string_view orig = s;
  auto bad = [orig] { return Error("cannot parse timestamp \"" + std::string(orig) + "\""); };
  bool bc = false;
  if (s.size() > 3 && s.substr(s.size() - 3) == " BC") {
    bc = true;
    s.remove_suffix(3);
  }
  std::size_t dash = s.find('-');
  if (dash == std::string_view::npos || dash < 4) return bad();
  utils::Civil c;
  std::int64_t year = 0;
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;
  auto num = [&](std::size_t pos, std::size_t n, auto& out) {
    if (pos + n > s.size()) return false;
    auto [p, ec] = std::from_chars(s.data() + pos, s.data() + pos + n, out);
    return ec == std::errc() && p == s.data() + pos + n;
  };
  if (!num(0, dash, year) || !num(dash + 1, 2, month) || s.size() < dash + 6 || s[dash + 3] != '-' ||
      !num(dash + 4, 2, day)) {
    return bad();
  }
  std::size_t pos = dash + 6;
  if (pos < s.size()) {
    if (s[pos] != ' ' && s[pos] != 'T') return bad();
    if (!num(pos + 1, 2, hour) || s.size() < pos + 9 || s[pos + 3] != ':' ||
        !num(pos + 4, 2, minute) || s[pos + 6] != ':' || !num(pos + 7, 2, second)) {
      return bad();
    }
    pos += 9;
  }
  int nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    int digits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (digits < 9) {
        nanos = nanos * 10 + (s[pos] - '0');
        ++digits;
      }
      ++pos;
    }
    while (digits++ < 9) nanos *= 10;
  }
  // What PostgreSQL writes, and nothing that would be normalised into
  // another time (a month 00, a 31 February, an hour 25).
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const std::int64_t civil_year = bc ? 1 - year : year;
  const bool leap = civil_year % 4 == 0 && (civil_year % 100 != 0 || civil_year % 400 == 0);
  if (year < 1 || year > 999999 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
      (month == 2 && day == 29 && !leap) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59) {
    return bad();
  }
  c.year = civil_year;
  c.month = month;
  c.day = day;
  c.hour = hour;
  c.minute = minute;
  c.second = second;
  c.nanosecond = nanos;
  if (pos == s.size()) return utils::Time::FromCivil(c, utils::Zone::kUTC);
  if (s[pos] != '+' && s[pos] != '-') return bad();
  const int sign = s[pos] == '-' ? -1 : 1;
  int oh = 0, om = 0, os = 0;
  if (!num(pos + 1, 2, oh)) return bad();
  pos += 3;
  if (pos < s.size()) {
    if (s[pos] != ':' || !num(pos + 1, 2, om)) return bad();
    pos += 3;
  }
  if (pos < s.size()) {
    if (s[pos] != ':' || !num(pos + 1, 2, os)) return bad();
    pos += 3;
  }
  if (pos != s.size() || oh < 0 || oh > 23 || om < 0 || om > 59 || os < 0 || os > 59) return bad();
  return utils::Time::FromCivil(c, utils::Zone::kFixed, sign * (oh * 3600 + om * 60 + os));
}

// --- built-in traits ---------------------------------------------------------

#define PM_DB_DEFINE_INT(T) \
  const FieldType& FieldTraits<T>::Type() { return IntType<T>(); }
PM_DB_DEFINE_INT(std::int8_t)
PM_DB_DEFINE_INT(std::int16_t)
PM_DB_DEFINE_INT(std::int32_t)
PM_DB_DEFINE_INT(std::int64_t)
PM_DB_DEFINE_INT(std::uint8_t)
PM_DB_DEFINE_INT(std::uint16_t)
PM_DB_DEFINE_INT(std::uint32_t)
PM_DB_DEFINE_INT(std::uint64_t)
#undef PM_DB_DEFINE_INT

const FieldType& FieldTraits<bool>::Type() { return internal::MakeScalarType<bool, BoolTraits>(); }
const FieldType& FieldTraits<float>::Type() { return internal::MakeScalarType<float, FloatTraits<float>>(); }
const FieldType& FieldTraits<double>::Type() { return internal::MakeScalarType<double, FloatTraits<double>>(); }
const FieldType& FieldTraits<std::string>::Type() { return internal::MakeScalarType<std::string, StringTraits>(); }
const FieldType& FieldTraits<utils::Time>::Type() { return internal::MakeScalarType<utils::Time, TimeTraits>(); }
const FieldType& FieldTraits<std::vector<std::uint8_t>>::Type() {
  return internal::MakeScalarType<std::vector<std::uint8_t>, BytesTraits>();
}

// --- record descriptions --------------------------------------------------------

void RecordDesc::Flatten() {
  for (auto& f : fields_) {
    if (f.column.empty()) f.column = Lower(f.name);
    if (f.yaml.empty()) f.yaml = Lower(f.name);
  }
  flat_.clear();
  for (const auto& f : fields_) {
    if (f.embedded && f.type->record) {
      for (Field inner : f.type->record()->flat_fields()) {
        inner.path.insert(inner.path.begin(), f.path.begin(), f.path.end());
        flat_.push_back(std::move(inner));
      }
    } else {
      flat_.push_back(f);
    }
  }
  for (const auto& f : flat_) {
    has_sealed_ = has_sealed_ || f.sealing != Sealing::kNone;
    has_kept_ = has_kept_ || f.kept_when_empty;
  }
  if (has_sealed_ && !seals) {
    std::cerr << "the record " << name_ << " has sealed fields but no db::SealedForms Seals member\n";
    std::abort();
  }
}

const Field* RecordDesc::FieldAt(const void* record, const void* member) const {
  for (const auto& f : flat_) {
    if (f.In(record) == member) return &f;
  }
  return nullptr;
}

const Field* RecordDesc::FindField(std::string_view name) const {
  for (const auto& f : flat_) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

const Field* RecordDesc::FindColumn(std::string_view column) const {
  for (const auto& f : flat_) {
    if (f.stored() && EqualFold(f.column, column)) return &f;
  }
  return nullptr;
}

namespace {

bool IsZeroValue(const FieldType& t, const void* v) { return t.is_zero ? t.is_zero(t, v) : false; }

void WriteFields(const RecordDesc& desc, const void* record, JsonValue& obj) {
  for (const auto& f : desc.fields()) {
    const void* v = f.In(record);
    if (f.embedded && f.type->record) {
      WriteFields(*f.type->record(), v, obj);
      continue;
    }
    if (f.json == "-") continue;
    switch (f.json_out) {
      case JsonOut::kNever:
        continue;
      case JsonOut::kAsEmptyText:
        obj[f.json] = "";
        continue;
      case JsonOut::kAsNull:
        obj[f.json] = nullptr;
        continue;
      case JsonOut::kOmitEmpty:
        if (IsZeroValue(*f.type, v)) continue;
        break;
      case JsonOut::kWrite:
        break;
    }
    JsonValue j;
    if (f.type->to_json) f.type->to_json(*f.type, v, j);
    obj[f.json] = std::move(j);
  }
}

// The field a JSON member names: its exact key first, then without regard
// to case.
const Field* FieldForKey(const RecordDesc& desc, std::string_view key) {
  const Field* folded = nullptr;
  for (const auto& f : desc.flat_fields()) {
    if (f.json == "-" || !f.json_in) continue;
    if (f.json == key) return &f;
    if (!folded && EqualFold(f.json, key)) folded = &f;
  }
  return folded;
}

}  // namespace

JsonValue ToJson(const RecordDesc& desc, const void* record) {
  JsonValue obj = JsonValue::object();
  WriteFields(desc, record, obj);
  return obj;
}

Status FromJson(const RecordDesc& desc, void* record, const JsonValue& json) {
  if (json.is_null()) return {};
  if (!json.is_object()) return JsonTypeError(json, desc.name());
  for (const auto& [key, value] : json.items()) {
    const Field* f = FieldForKey(desc, key);
    if (!f || !f->type->from_json) continue;
    PM_TRY(f->type->from_json(*f->type, f->In(record), value));
  }
  return {};
}

void ToYaml(const RecordDesc& desc, const void* record, YAML::Node& out) {
  out = YAML::Node(YAML::NodeType::Map);
  for (const auto& f : desc.flat_fields()) {
    if (f.yaml == "-" || !f.type->to_yaml) continue;
    YAML::Node n;
    f.type->to_yaml(*f.type, f.In(record), n);
    out[f.yaml] = n;
  }
}

Status FromYaml(const RecordDesc& desc, void* record, const YAML::Node& node) {
  if (node.IsNull()) return {};
  if (!node.IsMap()) return Error("yaml: cannot unmarshal into " + desc.name());
  for (const auto& f : desc.flat_fields()) {
    if (f.yaml == "-" || !f.type->from_yaml) continue;
    const YAML::Node v = node[f.yaml];
    if (!v.IsDefined()) continue;
    PM_TRY(f.type->from_yaml(*f.type, f.In(record), v));
  }
  return {};
}

bool YamlTextNeedsQuotes(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  // The booleans and nulls of YAML 1.1, in any letter case.
  static constexpr std::string_view kWords[] = {"y", "n", "yes", "no", "on", "off", "true", "false", "null", "~"};
  if (s.size() > 5) return false;
  const std::string lower = Lower(s);
  return std::find(std::begin(kWords), std::end(kWords), lower) != std::end(kWords);
}

namespace {

void EmitValue(const FieldType& t, const void* v, YAML::Emitter& out) {
  if (t.record) {
    EmitYaml(*t.record(), v, out);
  } else if (t.list) {
    const FieldType& e = *t.list->elem();
    const std::size_t n = t.list->size(v);
    if (n == 0) out << YAML::Flow;
    out << YAML::BeginSeq;
    for (std::size_t i = 0; i < n; ++i) EmitValue(e, t.list->at(v, i), out);
    out << YAML::EndSeq;
  } else if (t.map) {
    const FieldType& e = *t.map->elem();
    const auto keys = t.map->keys(v);
    if (keys.empty()) out << YAML::Flow;
    out << YAML::BeginMap;
    for (const auto& key : keys) {
      out << YAML::Key;
      if (YamlTextNeedsQuotes(key)) out << YAML::DoubleQuoted;
      out << key << YAML::Value;
      EmitValue(e, t.map->find(v, key), out);
    }
    out << YAML::EndMap;
  } else if (t.pointer) {
    const void* inner = t.pointer->get(v);
    if (inner == nullptr) {
      out << YAML::Null;
    } else {
      EmitValue(*t.pointer->elem(), inner, out);
    }
  } else {
    // A scalar: its node form, one value at a time.
    YAML::Node n;
    if (t.to_yaml) t.to_yaml(t, v, n);
    if (!n.IsDefined() || n.IsNull()) {
      out << YAML::Null;
    } else if (!n.IsScalar()) {
      out << n;
    } else {
      const bool is_bool = t.to_scalar && std::holds_alternative<bool>(t.to_scalar(t, v));
      if (!is_bool && YamlTextNeedsQuotes(n.Scalar())) out << YAML::DoubleQuoted;
      out << n.Scalar();
    }
  }
}

}  // namespace

void EmitYaml(const RecordDesc& desc, const void* record, YAML::Emitter& out) {
  out << YAML::BeginMap;
  for (const auto& f : desc.flat_fields()) {
    if (f.yaml == "-" || !f.type->to_yaml) continue;
    out << YAML::Key << f.yaml << YAML::Value;
    EmitValue(*f.type, f.In(record), out);
  }
  out << YAML::EndMap;
}

// --- generic containers ------------------------------------------------------

namespace internal {

std::string ListTypeName(std::string_view elem) { return "[]" + std::string(elem); }
std::string MapTypeName(std::string_view elem) { return "map[string]" + std::string(elem); }

void ListToJson(const FieldType& t, const void* v, JsonValue& out) {
  const FieldType& e = *t.list->elem();
  out = JsonValue::array();
  const std::size_t n = t.list->size(v);
  for (std::size_t i = 0; i < n; ++i) {
    JsonValue j;
    if (e.to_json) e.to_json(e, t.list->at(v, i), j);
    out.push_back(std::move(j));
  }
}

Status ListFromJson(const FieldType& t, void* v, const JsonValue& j) {
  if (j.is_null()) {
    t.list->clear(v);
    return {};
  }
  if (!j.is_array()) return JsonTypeError(j, t.name);
  const FieldType& e = *t.list->elem();
  t.list->clear(v);
  for (const auto& item : j) {
    void* slot = t.list->append(v);
    if (e.from_json) PM_TRY(e.from_json(e, slot, item));
  }
  return {};
}

std::optional<std::string> ListToSql(const FieldType& t, const void* v) {
  JsonValue j;
  ListToJson(t, v, j);
  return j.dump();
}

Status ListFromSql(const FieldType& t, void* v, const Cell& c) {
  if (c.null) {
    t.list->clear(v);
    return {};
  }
  // An integer array as PostgreSQL writes it ("{1,2,3}"), or JSON text.
  if (!c.text.empty() && c.text.front() == '{' && t.list->elem()->set_int) {
    t.list->clear(v);
    std::string_view body = c.text.substr(1, c.text.size() - 2);
    while (!body.empty()) {
      const auto comma = body.find(',');
      const std::string_view item = body.substr(0, comma);
      std::int64_t n = 0;
      PM_TRY(ParseInt(item, n, t.name, &c));
      t.list->elem()->set_int(t.list->append(v), n);
      if (comma == std::string_view::npos) break;
      body.remove_prefix(comma + 1);
    }
    return {};
  }
  const auto j = JsonValue::parse(c.text, nullptr, false);
  if (j.is_discarded()) return ScanError(c, t.name, "invalid JSON");
  return ListFromJson(t, v, j);
}

void ListToYaml(const FieldType& t, const void* v, YAML::Node& out) {
  const FieldType& e = *t.list->elem();
  out = YAML::Node(YAML::NodeType::Sequence);
  const std::size_t n = t.list->size(v);
  for (std::size_t i = 0; i < n; ++i) {
    YAML::Node item;
    if (e.to_yaml) e.to_yaml(e, t.list->at(v, i), item);
    out.push_back(item);
  }
}

Status ListFromYaml(const FieldType& t, void* v, const YAML::Node& n) {
  t.list->clear(v);
  if (n.IsNull()) return {};
  if (!n.IsSequence()) return Error("yaml: cannot unmarshal into " + std::string(t.name));
  const FieldType& e = *t.list->elem();
  for (const auto& item : n) {
    void* slot = t.list->append(v);
    if (e.from_yaml) PM_TRY(e.from_yaml(e, slot, item));
  }
  return {};
}

bool ListIsZero(const FieldType& t, const void* v) { return t.list->size(v) == 0; }

void MapToJson(const FieldType& t, const void* v, JsonValue& out) {
  const FieldType& e = *t.map->elem();
  out = JsonValue::object();
  for (const auto& key : t.map->keys(v)) {
    JsonValue j;
    if (e.to_json) e.to_json(e, t.map->find(v, key), j);
    out[key] = std::move(j);
  }
}

Status MapFromJson(const FieldType& t, void* v, const JsonValue& j) {
  if (j.is_null()) {
    t.map->clear(v);
    return {};
  }
  if (!j.is_object()) return JsonTypeError(j, t.name);
  const FieldType& e = *t.map->elem();
  for (const auto& [key, value] : j.items()) {
    void* slot = t.map->insert(v, key);
    if (e.from_json) PM_TRY(e.from_json(e, slot, value));
  }
  return {};
}

void MapToYaml(const FieldType& t, const void* v, YAML::Node& out) {
  const FieldType& e = *t.map->elem();
  out = YAML::Node(YAML::NodeType::Map);
  for (const auto& key : t.map->keys(v)) {
    YAML::Node item;
    if (e.to_yaml) e.to_yaml(e, t.map->find(v, key), item);
    out[key] = item;
  }
}

Status MapFromYaml(const FieldType& t, void* v, const YAML::Node& n) {
  t.map->clear(v);
  if (n.IsNull()) return {};
  if (!n.IsMap()) return Error("yaml: cannot unmarshal into " + std::string(t.name));
  const FieldType& e = *t.map->elem();
  for (const auto& item : n) {
    void* slot = t.map->insert(v, item.first.Scalar());
    if (e.from_yaml) PM_TRY(e.from_yaml(e, slot, item.second));
  }
  return {};
}

bool MapIsZero(const FieldType& t, const void* v) { return t.map->keys(v).empty(); }

std::optional<std::string> PointerToSql(const FieldType& t, const void* v) {
  const void* inner = t.pointer->get(v);
  if (!inner) return std::nullopt;
  const FieldType& e = *t.pointer->elem();
  return e.to_sql ? e.to_sql(e, inner) : std::nullopt;
}

Status PointerFromSql(const FieldType& t, void* v, const Cell& c) {
  if (c.null) {
    t.pointer->reset(v);
    return {};
  }
  const FieldType& e = *t.pointer->elem();
  if (!e.from_sql) return Error("cannot read a column into " + std::string(t.name));
  return e.from_sql(e, t.pointer->emplace(v), c);
}

void PointerToJson(const FieldType& t, const void* v, JsonValue& out) {
  const void* inner = t.pointer->get(v);
  if (!inner) {
    out = nullptr;
    return;
  }
  const FieldType& e = *t.pointer->elem();
  if (e.to_json) e.to_json(e, inner, out);
}

Status PointerFromJson(const FieldType& t, void* v, const JsonValue& j) {
  if (j.is_null()) {
    t.pointer->reset(v);
    return {};
  }
  const FieldType& e = *t.pointer->elem();
  return e.from_json ? e.from_json(e, t.pointer->emplace(v), j) : Status{};
}

void PointerToYaml(const FieldType& t, const void* v, YAML::Node& out) {
  const void* inner = t.pointer->get(v);
  if (!inner) {
    out = YAML::Node(YAML::NodeType::Null);
    return;
  }
  const FieldType& e = *t.pointer->elem();
  if (e.to_yaml) e.to_yaml(e, inner, out);
}

Status PointerFromYaml(const FieldType& t, void* v, const YAML::Node& n) {
  if (n.IsNull()) {
    t.pointer->reset(v);
    return {};
  }
  const FieldType& e = *t.pointer->elem();
  return e.from_yaml ? e.from_yaml(e, t.pointer->emplace(v), n) : Status{};
}

Scalar PointerToScalar(const FieldType& t, const void* v) {
  const void* inner = t.pointer->get(v);
  const FieldType& e = *t.pointer->elem();
  if (!inner || !e.to_scalar) return std::monostate{};
  return e.to_scalar(e, inner);
}

bool PointerIsZero(const FieldType& t, const void* v) { return t.pointer->get(v) == nullptr; }

void RecordToJson(const FieldType& t, const void* v, JsonValue& out) { out = ToJson(*t.record(), v); }
Status RecordFromJson(const FieldType& t, void* v, const JsonValue& j) {
  return FromJson(*t.record(), v, j);
}
void RecordToYaml(const FieldType& t, const void* v, YAML::Node& out) { ToYaml(*t.record(), v, out); }
Status RecordFromYaml(const FieldType& t, void* v, const YAML::Node& n) {
  return FromYaml(*t.record(), v, n);
}

}  // namespace internal
}  // namespace pm::db
