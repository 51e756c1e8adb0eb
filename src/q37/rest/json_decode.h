// Reading the managed servers' JSON answers into records: member names are
// matched without regard to case (the last matching member wins), unknown
// members are ignored, null leaves a field as it is, and a declared member
// of another JSON kind fails the whole answer.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "utils/result.h"

namespace pm::q37::rest::json {

using Json = nlohmann::ordered_json;

// The member of `object` whose name equals `name` ignoring ASCII case, or
// nullptr; a null member counts as absent.
const Json* Member(const Json& object, std::string_view name);
// The same, but a null member is returned too (readers that give null a
// meaning of its own take it).
const Json* Present(const Json& object, std::string_view name);

// "Count": expected an integer, got string.
utils::Error KindError(std::string_view name, std::string_view expected, const Json& got);

// Each reads the member into `out` when it is present and not null.
utils::Status ReadText(const Json& object, std::string_view name, std::string& out);
utils::Status ReadInt(const Json& object, std::string_view name, std::int64_t& out);
utils::Status ReadBool(const Json& object, std::string_view name, bool& out);
// An object (or null) whose values must all be texts.
utils::Status CheckTextMap(const Json& object, std::string_view name);
// An object (or null) with values of any kind.
utils::Status CheckObject(const Json& object, std::string_view name);

}  // namespace pm::q37::rest::json
