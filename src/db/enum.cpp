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

bool EnumSpec::Known(std::uint8_t value) const {
  for (const auto& [v, n] : names) {
    if (v == value) return true;
  }
  return false;
}

namespace internal {
namespace {

const EnumSpec& SpecOf(const FieldType& t) { return *static_cast<const EnumSpec*>(t.extra); }
std::uint8_t Get(const void* v) { return *static_cast<const std::uint8_t*>(v); }
void Put(void* v, std::uint8_t x) { *static_cast<std::uint8_t*>(v) = x; }

Error ConvertError(const EnumSpec& s, const Cell& c) {
  return Error("Cannot convert '" + c.Display() + "' to " + std::string(s.type_name));
}

}  // namespace

const FieldType& MakeEnumType(const EnumSpec& spec) {
  // One FieldType per spec, made once.
  static std::mutex mu;
  static auto* made = new std::map<const EnumSpec*, std::unique_ptr<FieldType>>();
  std::lock_guard lock(mu);
  auto& slot = (*made)[&spec];
  if (slot) return *slot;
  auto t = std::make_unique<FieldType>();
  t->name = spec.type_name;
  t->extra = &spec;
  t->to_sql = [](const FieldType& ft, const void* v) -> std::optional<std::string> {
    return std::string(SpecOf(ft).Name(Get(v)));
  };
  t->from_sql = [](const FieldType& ft, void* v, const Cell& c) -> Status {
    const EnumSpec& s = SpecOf(ft);
    if (c.null) {
      if (s.null_scan_fails) return ConvertError(s, c);
      return {};
    }
    if (c.kind != CellKind::kText && c.kind != CellKind::kBytes) return ConvertError(s, c);
    Put(v, s.ByName(c.text));
    return {};
  };
  t->to_json = [](const FieldType& ft, const void* v, JsonValue& j) {
    const EnumSpec& s = SpecOf(ft);
    if (s.json_by_name)
      j = std::string(s.Name(Get(v)));
    else
      j = Get(v);
  };
  t->from_json = [](const FieldType& ft, void* v, const JsonValue& j) -> Status {
    const EnumSpec& s = SpecOf(ft);
    if (!s.json_readable) return {};
    // The received text without its first and last byte (a string's quotes).
    const std::string raw = j.dump();
    Put(v, raw.size() < 2 ? 0 : s.ByName(std::string_view(raw).substr(1, raw.size() - 2)));
    return {};
  };
  t->to_yaml = [](const FieldType& ft, const void* v, YAML::Node& n) {
    n = std::string(SpecOf(ft).Name(Get(v)));
  };
  t->from_yaml = [](const FieldType& ft, void* v, const YAML::Node& n) -> Status {
    Put(v, n.IsScalar() ? SpecOf(ft).ByName(n.Scalar()) : 0);
    return {};
  };
  t->to_scalar = [](const FieldType&, const void* v) -> Scalar {
    return static_cast<std::uint64_t>(Get(v));
  };
  if (spec.lookup_by_name) {
    t->to_lookup = [](const FieldType& ft, const void* v) -> std::optional<Scalar> {
      const EnumSpec& s = SpecOf(ft);
      if (!s.Known(Get(v))) return std::nullopt;
      return Scalar(std::string(s.Name(Get(v))));
    };
  }
  if (spec.csv_by_name) {
    t->marshal_csv = [](const FieldType& ft, const void* v) {
      return std::vector<std::string>{std::string(SpecOf(ft).Name(Get(v)))};
    };
  }
  t->is_zero = [](const FieldType&, const void* v) { return Get(v) == 0; };
  t->zero = []() -> const void* {
    static const std::uint8_t zero = 0;
    return &zero;
  };
  t->set_int = [](void* v, std::int64_t n) {
    Put(v, static_cast<std::uint8_t>(n));
    return true;
  };
  slot = std::move(t);
  return *slot;
}

}  // namespace internal
}  // namespace pm::db
