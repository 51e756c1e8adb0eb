// What the codecs of field types share: their error texts and integer
// parsing.
#pragma once

#include <fmt/format.h>

#include <charconv>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "db/field.h"

namespace pm::db::internal {

// Builds the error texts that codecs share and parses integers for them. ParseInt reports through
// ScanError when its text came from a result cell, and JsonTypeError takes the name of the value's
// kind from JsonKind, where integers and floats alike are "number".
inline std::string JsonKind(const JsonValue& j) {
  switch (j.type()) {
    case JsonValue::value_t::null:
      return "null";
    case JsonValue::value_t::boolean:
      return "bool";
    case JsonValue::value_t::string:
      return "string";
    case JsonValue::value_t::array:
      return "array";
    case JsonValue::value_t::object:
      return "object";
    default:
      return "number";
  }
}

inline utils::Error JsonTypeError(const JsonValue& j, std::string_view type) {
  return utils::Error(
      fmt::format("json: cannot unmarshal {} into value of type {}", JsonKind(j), type));
}

// A NULL cell has no text to quote, so `why` is ignored for it.
inline utils::Error ScanError(const Cell& c, std::string_view type, std::string_view why) {
  if (c.null) return utils::Error(fmt::format("converting NULL to {} is unsupported", type));
  return utils::Error(fmt::format("converting \"{}\" to {}: {}", c.text, type, why));
}

// A null `cell` means the text has no result cell to report on. `out` is written only on success.
template <class I>
utils::Status ParseInt(std::string_view text, I& out, std::string_view type, const Cell* cell) {
  I v{};
  const auto* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  if (ec == std::errc::result_out_of_range) {
    return cell ? ScanError(*cell, type, "value out of range")
                : utils::Error(
                      fmt::format("strconv.ParseInt: parsing \"{}\": value out of range", text));
  }
  // from_chars stops at the first character that does not fit, so "12a" parses 12 and leaves p
  // short of end. Empty text, a leading space and "+" fail through ec.
  if (ec != std::errc() || p != end) {
    return cell ? ScanError(*cell, type, "invalid syntax")
                : utils::Error(
                      fmt::format("strconv.ParseInt: parsing \"{}\": invalid syntax", text));
  }
  out = v;
  return {};
}

}  // namespace pm::db::internal
