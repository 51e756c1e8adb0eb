// The start page: the embedded "/index.html" rendered on every request with
// the boot object PMData and the client's version text.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "conf/config.h"
#include "utils/result.h"

namespace pm::handlers {

// {currentUser, defaultLocale, locales [{id, name}], versions {commit, date,
// num}} for the user `user_id` (0: anonymous).
nlohmann::json BootObject(const conf::GlobalConfig& config, std::int64_t user_id);

// The client's version text: the number, "+" and the commit's first 8 digits.
std::string AppVersion(const conf::Versions& versions);

// `value` as a script may hold it: compact JSON, members in ascending order,
// with "<", ">", "&", U+2028 and U+2029 as \u escapes (no "</script>" can
// end the script, no line separator can end a string).
std::string ScriptJson(const nlohmann::json& value);

// Renders the template `page` named "index": the action {{.Data}} becomes
// ScriptJson(data) (it stands inside a script), {{.AppVersion}} the version
// percent-encoded as the environment meta element is (it stands inside that
// element's content). Any other action, or an action left open, is an
// error "template: index: ...".
utils::Result<std::string> RenderStartPage(std::string_view page, const nlohmann::json& data,
                                           std::string_view app_version);

}  // namespace pm::handlers
