// The codecs of the built-in scalar field types.
#include <yaml-cpp/yaml.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "db/field.h"
#include "db/internal/codec_support.h"
#include "utils/hex.h"
#include "utils/strings.h"

namespace pm::db {
namespace {

using internal::JsonTypeError;
using internal::ParseInt;
using internal::ScanError;
using utils::Error;
using utils::Status;

// Lets BoolTraits compare the text of a cell without regard to case.
std::string Lower(std::string_view s) { return utils::AsciiLower(s); }

// --- integers -----------------------------------------------------------

template <class I>
struct IntTraits {
  // Integers always have a text, so zero is sent as "0" and not as NULL.
  static std::optional<std::string> ToSql(const I& v) { return std::to_string(v); }
  static Status FromSql(I& v, const Cell& c) {
    // NULL is an error at this level. For a field with null_as_zero, ScanRecords swaps in a zero
    // cell before it calls here.
    if (c.null) return ScanError(c, Name(), "");
    // A float column can fill an integer as long as its value is whole: 12.0 reads as 12, while
    // 2.5 differs from its floor and gives a scan error.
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
    // A JSON null succeeds and leaves the value as it was, so a preset default survives it.
    if (j.is_null()) return {};
    if (j.is_number_integer()) {
      // Range check through the widest type of the same signedness.
      if constexpr (std::is_signed_v<I>) {
        // The unsigned case comes first because a large unsigned number would wrap when read as
        // int64. For int64, 9223372036854775808 would turn into the lowest negative value and pass
        // the range test below.
        if (j.is_number_unsigned() &&
            j.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
          return Error(fmt::format("json: cannot unmarshal number {} into value of type {}",
                                   j.dump(), Name()));
        const auto n = j.get<std::int64_t>();
        // Catches what is too low for the narrow types: -129 for int8 is below -128 and is
        // refused.
        if (n < std::numeric_limits<I>::min() || n > std::numeric_limits<I>::max())
          return Error(fmt::format("json: cannot unmarshal number {} into value of type {}",
                                   j.dump(), Name()));
        v = static_cast<I>(n);
      } else {
        // The JSON parser keeps a negative number as signed, so -1 fails the first test; 256 for
        // uint8 fails the second, as its limit is 255.
        if (!j.is_number_unsigned() || j.get<std::uint64_t>() > std::numeric_limits<I>::max())
          return Error(fmt::format("json: cannot unmarshal number {} into value of type {}",
                                   j.dump(), Name()));
        v = static_cast<I>(j.get<std::uint64_t>());
      }
      return {};
    }
    // Even a whole float such as 1.0 is refused here, unlike in FromSql, because the parser keeps
    // it as a float.
    if (j.is_number_float()) {
      return Error(
          fmt::format("json: cannot unmarshal number {} into value of type {}", j.dump(), Name()));
    }
    return JsonTypeError(j, Name());
  }
  static void ToYaml(const I& v, YAML::Node& n) {
    // Types below four bytes are widened to int, since yaml-cpp would stream an 8-bit integer as a
    // character and not as a number.
    n = static_cast<std::conditional_t<(sizeof(I) < 4), int, I>>(v);
  }
  static Status FromYaml(I& v, const YAML::Node& n) {
    // As with JSON, null means no change.
    if (n.IsNull()) return {};
    if (!n.IsScalar()) return Error(fmt::format("yaml: cannot unmarshal into {}", Name()));
    // There is no cell behind a YAML scalar, so ParseInt gets a null pointer where FromSql passes
    // its cell.
    return ParseInt(n.Scalar(), v, Name(), nullptr);
  }
  // Widens to 64 bits but keeps the signedness, so a uint64 above the int64 range still prints as
  // its true value.
  static Scalar ToScalar(const I& v) {
    if constexpr (std::is_signed_v<I>)
      return static_cast<std::int64_t>(v);
    else
      return static_cast<std::uint64_t>(v);
  }
  static bool IsZero(const I& v) { return v == 0; }
  static bool SetInt(I& v, std::int64_t n) {
    v = static_cast<I>(n);
    return true;
  }
  // Error messages and the type's kName both take their text from here. The last branch takes what
  // is left, which is uint64 among the types instantiated below.
  static constexpr std::string_view Name() {
    if constexpr (std::is_same_v<I, std::int8_t>)
      return "int8";
    else if constexpr (std::is_same_v<I, std::int16_t>)
      return "int16";
    else if constexpr (std::is_same_v<I, std::int32_t>)
      return "int32";
    else if constexpr (std::is_same_v<I, std::int64_t>)
      return "int64";
    else if constexpr (std::is_same_v<I, std::uint8_t>)
      return "uint8";
    else if constexpr (std::is_same_v<I, std::uint16_t>)
      return "uint16";
    else if constexpr (std::is_same_v<I, std::uint32_t>)
      return "uint32";
    else
      return "uint64";
  }
};

// 8-bit integers are stored as text.
template <class I>
struct IntCodec : IntTraits<I> {
  static constexpr std::string_view kName = IntTraits<I>::Name();
  // The size alone decides: one byte gives varchar, eight give bigint, and two or four give
  // integer, signed or not.
  static constexpr std::string_view kSqlType = sizeof(I) == 1   ? "varchar"
                                               : sizeof(I) == 8 ? "bigint"
                                                                : "integer";
  // The empty text says that an 8-bit key has no serial form; DerivedType then falls back to the
  // plain type.
  static constexpr std::string_view kSerialType = sizeof(I) == 1   ? ""
                                                  : sizeof(I) == 8 ? "bigserial"
                                                                   : "serial";
};

// Binds the codec to its integer type, so that the definitions made by the macro below need
// nothing but the type.
template <class I>
const FieldType& IntType() {
  return ScalarType<I, IntCodec<I>>();
}

// --- other scalars ----------------------------------------------------------

struct BoolTraits {
  static constexpr std::string_view kName = "bool";
  static constexpr std::string_view kSqlType = "boolean";
  static std::optional<std::string> ToSql(const bool& v) { return v ? "true" : "false"; }
  static Status FromSql(bool& v, const Cell& c) {
    // A bool has no state for NULL, so it is reported and not read as false.
    if (c.null) return ScanError(c, kName, "");
    // PostgreSQL writes t and f; the longer words and the digits are taken too, in either case.
    // Another text, such as yes, is an error and leaves v untouched.
    const std::string t = Lower(c.text);
    if (t == "t" || t == "true" || t == "1")
      v = true;
    else if (t == "f" || t == "false" || t == "0")
      v = false;
    else
      return ScanError(c, kName, "invalid syntax");
    return {};
  }
  static void ToJson(const bool& v, JsonValue& j) { j = v; }
  static Status FromJson(bool& v, const JsonValue& j) {
    if (j.is_null()) return {};
    // Numbers and strings are refused, so 1 or "true" in JSON does not count as a bool.
    if (!j.is_boolean()) return JsonTypeError(j, kName);
    v = j.get<bool>();
    return {};
  }
  static void ToYaml(const bool& v, YAML::Node& n) { n = v; }
  static Status FromYaml(bool& v, const YAML::Node& n) {
    if (n.IsNull()) return {};
    // Decoding goes into a local, so a failure leaves the field unchanged. The yaml-cpp decoder
    // also takes words such as yes, no, on and off.
    bool b = false;
    if (!n.IsScalar() || !YAML::convert<bool>::decode(n, b)) {
      return Error("yaml: cannot unmarshal " + (n.IsScalar() ? n.Scalar() : std::string("value")) +
                   " into bool");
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
    // FromSql compares with exactly these spellings, so the two must change together for such
    // values to survive a round trip.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    // The default format gives the shortest text that reads back as the same D.
    return fmt::format("{}", v);
  }
  static Status FromSql(D& v, const Cell& c) {
    if (c.null) return ScanError(c, kName, "");
    // strtod needs a terminated string, hence the copy of the cell's text.
    const std::string t(c.text);
    if (t == "NaN")
      v = std::numeric_limits<D>::quiet_NaN();
    else if (t == "Infinity")
      v = std::numeric_limits<D>::infinity();
    else if (t == "-Infinity")
      v = -std::numeric_limits<D>::infinity();
    else {
      char* end = nullptr;
      const double d = std::strtod(t.c_str(), &end);
      // The end pointer must reach the end of the text: "1.5x" stops at the x and fails. An empty
      // text needs its own test, because there the end equals the start and the comparison alone
      // would accept it.
      if (end != t.c_str() + t.size() || t.empty()) return ScanError(c, kName, "invalid syntax");
      v = static_cast<D>(d);
    }
    return {};
  }
  static void ToJson(const D& v, JsonValue& j) { j = v; }
  static Status FromJson(D& v, const JsonValue& j) {
    if (j.is_null()) return {};
    // Integers count as numbers here, so a JSON 3 is read as 3.0.
    if (!j.is_number()) return JsonTypeError(j, kName);
    v = j.get<D>();
    return {};
  }
  static void ToYaml(const D& v, YAML::Node& n) { n = v; }
  static Status FromYaml(D& v, const YAML::Node& n) {
    if (n.IsNull()) return {};
    // The value is decoded aside and copied on success, so a bad scalar does not disturb the
    // field.
    D d{};
    if (!n.IsScalar() || !YAML::convert<D>::decode(n, d))
      return Error("yaml: cannot unmarshal into float");
    v = d;
    return {};
  }
  static Scalar ToScalar(const D& v) { return static_cast<double>(v); }
  static bool IsZero(const D& v) { return v == 0; }
};

struct StringTraits {
  static constexpr std::string_view kName = "string";
  // An empty string is sent as "" here. Turning it into NULL is up to Arg::FromField, for fields
  // with empty_as_null.
  static std::optional<std::string> ToSql(const std::string& v) { return v; }
  static Status FromSql(std::string& v, const Cell& c) {
    // A string cannot tell NULL from "", so NULL is an error. SetAbsent relies on this result to
    // try the empty text next.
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
    // A scalar such as 12 or true is accepted and kept as written; only sequences, maps and
    // undefined nodes are refused.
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
  // SQL has a text form of its own, while JSON and YAML share the RFC 3339 one.
  static std::optional<std::string> ToSql(const utils::Time& v) { return v.SqlText(); }
  static Status FromSql(utils::Time& v, const Cell& c) {
    if (c.null) return Error("unsupported Scan, storing NULL into type time.Time");
    // The parsed time is assigned after the check, so a text that cannot be read leaves the old
    // time in place.
    auto t = utils::Time::ParseSql(c.text);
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
  // One effect is that a secret time field is masked in log lines even at its zero time.
  static bool IsZero(const utils::Time&) { return false; }  // a struct is never empty
};

struct BytesTraits {
  static constexpr std::string_view kName = "[]uint8";
  static constexpr std::string_view kSqlType = "bytea";
  static std::optional<std::string> ToSql(const std::vector<std::uint8_t>& v) {
    // Writes the hex form of bytea: the bytes de and ad become \xdead, and an empty vector becomes
    // \x, which is not NULL.
    return "\\x" + utils::HexEncode(std::span<const unsigned char>(v.data(), v.size()));
  }
  static Status FromSql(std::vector<std::uint8_t>& v, const Cell& c) {
    // Bytes take NULL as empty, unlike the other types here.
    if (c.null) {
      v.clear();
      return {};
    }
    std::string_view t = c.text;
    // A text without the hex prefix is taken as the raw bytes themselves.
    if (t.substr(0, 2) != "\\x") {
      v.assign(t.begin(), t.end());
      return {};
    }
    t.remove_prefix(2);
    // Each byte takes two digits, so an odd count cannot be split. For \xdead four digits remain,
    // and the buffer gets two bytes.
    if (t.size() % 2) return ScanError(c, kName, "invalid hex");
    // Decoding into a separate buffer keeps the old bytes if a digit turns out to be invalid.
    std::vector<std::uint8_t> out(t.size() / 2);
    if (!utils::HexDecodeTo(t, out)) return ScanError(c, kName, "invalid hex");
    v = std::move(out);
    return {};
  }
  static bool IsZero(const std::vector<std::uint8_t>& v) { return v.empty(); }
};

}  // namespace

// --- built-in traits ---------------------------------------------------------

#define PM_DB_DEFINE_INT(T) \
  const FieldType& FieldTraits<T>::Type() { return IntType<T>(); }
// One definition per width. Keeping them here lets the codecs stay in the unnamed namespace, with
// only Type() seen from outside.
PM_DB_DEFINE_INT(std::int8_t)
PM_DB_DEFINE_INT(std::int16_t)
PM_DB_DEFINE_INT(std::int32_t)
PM_DB_DEFINE_INT(std::int64_t)
PM_DB_DEFINE_INT(std::uint8_t)
PM_DB_DEFINE_INT(std::uint16_t)
PM_DB_DEFINE_INT(std::uint32_t)
PM_DB_DEFINE_INT(std::uint64_t)
#undef PM_DB_DEFINE_INT

const FieldType& FieldTraits<bool>::Type() { return ScalarType<bool, BoolTraits>(); }
const FieldType& FieldTraits<float>::Type() { return ScalarType<float, FloatTraits<float>>(); }
const FieldType& FieldTraits<double>::Type() { return ScalarType<double, FloatTraits<double>>(); }
const FieldType& FieldTraits<std::string>::Type() {
  return ScalarType<std::string, StringTraits>();
}
const FieldType& FieldTraits<utils::Time>::Type() { return ScalarType<utils::Time, TimeTraits>(); }
// A byte vector is handled as one value with a bytea column, not element by element like Groups in
// the tests.
const FieldType& FieldTraits<std::vector<std::uint8_t>>::Type() {
  return ScalarType<std::vector<std::uint8_t>, BytesTraits>();
}

}  // namespace pm::db
