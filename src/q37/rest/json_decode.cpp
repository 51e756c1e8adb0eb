/*
 * Looks up members of a parsed JSON object by name and copies them into typed fields. The readers
 * go through Member, which filters what Present finds, so an absent and a null member take the
 * same early exit and leave the output untouched. A member of the wrong kind becomes a KindError
 * naming the member and both kinds. Callers check beforehand that the value is an object, because
 * the lookup asks its iterators for keys.
 */
#include "q37/rest/json_decode.h"

#include <fmt/format.h>

#include <limits>

#include "utils/strings.h"

namespace pm::q37::rest::json {
namespace {

using utils::EqualFold;

std::string_view KindName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::object:
      return "object";
    case Json::value_t::array:
      return "array";
    case Json::value_t::string:
      return "string";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::number_float:
      return "number with a fraction";
    default:
      return "number";
  }
}

}  // namespace

// The scan runs to the end instead of stopping at a match, so {"Rank":1,"RANK":2} gives 2.
const Json* Present(const Json& object, std::string_view name) {
  const Json* found = nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (EqualFold(it.key(), name)) found = &it.value();
  }
  return found;
}

const Json* Member(const Json& object, std::string_view name) {
  const Json* found = Present(object, name);
  // The null test sees the last match only: {"Rank":1,"rank":null} counts as absent.
  return found && !found->is_null() ? found : nullptr;
}

utils::Error KindError(std::string_view name, std::string_view expected, const Json& got) {
  return utils::Error(
      fmt::format("member \"{}\": expected {}, got {}", name, expected, KindName(got)));
}

utils::Status ReadText(const Json& object, std::string_view name, std::string& out) {
  const Json* v = Member(object, name);
  if (!v) return utils::Ok();
  if (!v->is_string()) return KindError(name, "a string", *v);
  out = v->get<std::string>();
  return utils::Ok();
}

utils::Status ReadInt(const Json& object, std::string_view name, std::int64_t& out) {
  const Json* v = Member(object, name);
  if (!v) return utils::Ok();
  // The library counts unsigned numbers as integers too, so this range check must come first;
  // 9223372036854775808 is refused here instead of turning negative.
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return utils::Error(fmt::format("member \"{}\": {} overflows a 64-bit integer", name, u));
    }
    out = static_cast<std::int64_t>(u);
    return utils::Ok();
  }
  // Negative integers get past this test; 1.0 is held as a float and is refused.
  if (!v->is_number_integer()) return KindError(name, "an integer", *v);
  out = v->get<std::int64_t>();
  return utils::Ok();
}

utils::Status ReadBool(const Json& object, std::string_view name, bool& out) {
  const Json* v = Member(object, name);
  if (!v) return utils::Ok();
  if (!v->is_boolean()) return KindError(name, "a boolean", *v);
  out = v->get<bool>();
  return utils::Ok();
}

utils::Status CheckObject(const Json& object, std::string_view name) {
  const Json* v = Member(object, name);
  if (v && !v->is_object()) return KindError(name, "an object", *v);
  return utils::Ok();
}

utils::Status CheckTextMap(const Json& object, std::string_view name) {
  // Settles the kind first, since the walk below needs keys.
  PM_TRY(CheckObject(object, name));
  const Json* v = Member(object, name);
  if (!v) return utils::Ok();
  for (auto it = v->begin(); it != v->end(); ++it) {
    if (!it.value().is_string() && !it.value().is_null()) {
      return KindError(fmt::format("{}.{}", name, it.key()), "a string", it.value());
    }
  }
  return utils::Ok();
}

}  // namespace pm::q37::rest::json
