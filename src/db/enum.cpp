/*
 * Converts one-byte enumerations between their number and their name, driven by the table and
 * flags of an EnumSpec. EnumType hands out one EnumCodec per spec; the codec holds no value itself
 * and works on the byte its caller points to. Numbers missing from the table are written as
 * unknown_name, and names missing from it are read as 0, so neither case is an error.
 */
#include "db/enum.h"

#include <yaml-cpp/yaml.h>

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

namespace pm::db {

using utils::Error;
using utils::Status;

std::string_view EnumSpec::Name(std::uint8_t value) const {
  for (const auto& [v, n] : names) {
    if (v == value) return n;
  }
  return unknown_name;
}

std::uint8_t EnumSpec::ByName(std::string_view name) const {
  for (const auto& [v, n] : names) {
    if (n == name) return v;
  }
  return 0;
}

// Name gives unknown_name for an unlisted value, which a table entry could also use. ToLookup
// therefore asks here whether the value is really listed.
bool EnumSpec::Known(std::uint8_t value) const {
  for (const auto& [v, n] : names) {
    if (v == value) return true;
  }
  return false;
}

namespace internal {
namespace {

// `v` must point to an enumeration whose underlying type is uint8_t, since exactly one byte is
// read here and written by Put.
std::uint8_t Get(const void* v) { return *static_cast<const std::uint8_t*>(v); }
void Put(void* v, std::uint8_t x) { *static_cast<std::uint8_t*>(v) = x; }

Error ConvertError(const EnumSpec& s, const Cell& c) {
  return Error("Cannot convert '" + c.Display() + "' to " + std::string(s.type_name));
}

class EnumCodec final : public FieldType {
 public:
  explicit EnumCodec(const EnumSpec& spec) : spec_(spec) {
    name = spec.type_name;
    // The lookup and CSV bits depend on the spec, so callers that test has() see these forms only
    // where the spec offers them.
    ops_ = kToSql | kFromSql | kToJson | kFromJson | kToYaml | kFromYaml | kToScalar | kIsZero |
           kSetInt | (spec.lookup_by_name ? kToLookup : 0) | (spec.csv_by_name ? kMarshalCsv : 0);
  }

  std::optional<std::string> ToSql(const void* v) const override {
    return std::string(spec_.Name(Get(v)));
  }
  // A NULL or a cell that is neither text nor bytes can fail, but a text with no match is stored
  // as 0 and succeeds.
  Status FromSql(void* v, const Cell& c) const override {
    if (c.null) {
      if (spec_.null_scan_fails) return ConvertError(spec_, c);
      return {};
    }
    if (c.kind != CellKind::kText && c.kind != CellKind::kBytes) return ConvertError(spec_, c);
    Put(v, spec_.ByName(c.text));
    return {};
  }
  void ToJson(const void* v, JsonValue& j) const override {
    if (spec_.json_by_name)
      j = std::string(spec_.Name(Get(v)));
    else
      j = Get(v);
  }
  Status FromJson(void* v, const JsonValue& j) const override {
    if (!spec_.json_readable) return {};
    // The received text without its first and last byte (a string's quotes).
    const std::string raw = j.dump();
    // A string of three letters dumps as five bytes, and the middle three are looked up. Other
    // values are cut the same way: 7 is under two bytes and gives 0, and null is looked up as
    // "ul".
    Put(v, raw.size() < 2 ? 0 : spec_.ByName(std::string_view(raw).substr(1, raw.size() - 2)));
    return {};
  }
  void ToYaml(const void* v, YAML::Node& n) const override { n = std::string(spec_.Name(Get(v))); }
  Status FromYaml(void* v, const YAML::Node& n) const override {
    Put(v, n.IsScalar() ? spec_.ByName(n.Scalar()) : 0);
    return {};
  }
  Scalar ToScalar(const void* v) const override { return static_cast<std::uint64_t>(Get(v)); }
  std::optional<Scalar> ToLookup(const void* v) const override {
    // An unlisted value yields no lookup scalar, rather than one holding unknown_name.
    if (!spec_.lookup_by_name || !spec_.Known(Get(v))) return std::nullopt;
    return Scalar(std::string(spec_.Name(Get(v))));
  }
  std::vector<std::string> MarshalCsv(const void* v) const override {
    if (!spec_.csv_by_name) return {};
    return {std::string(spec_.Name(Get(v)))};
  }
  bool IsZero(const void* v) const override { return Get(v) == 0; }
  const void* Zero() const override {
    static const std::uint8_t zero = 0;
    return &zero;
  }
  bool SetInt(void* v, std::int64_t n) const override {
    Put(v, static_cast<std::uint8_t>(n));
    return true;
  }

 private:
  const EnumSpec& spec_;
};

}  // namespace
}  // namespace internal

const FieldType& EnumType(const EnumSpec& spec) {
  // One FieldType per spec, made once.
  static std::mutex mu;
  // Keyed by the spec's address, so equal specs at two addresses get two codecs. The map is never
  // freed, and the unique_ptr keeps each codec in place as the map grows, so returned references
  // stay valid.
  static auto* made = new std::map<const EnumSpec*, std::unique_ptr<internal::EnumCodec>>();
  std::lock_guard lock(mu);
  auto& slot = (*made)[&spec];
  if (!slot) slot = std::make_unique<internal::EnumCodec>(spec);
  return *slot;
}

}  // namespace pm::db
