// The embedded web client's files and the icon, served outside the request
// road.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "handlers/context.h"
#include "utils/time.h"

namespace pm::handlers {

// "/static" (the prefix removed) and "/assets" (the path kept): `path` is
// the file's path in the embedded file table.
Response ServeStatic(const Request& request, std::string_view path);
// "/favicon.ico": the file "./frontend/dist/img/favicon.ico" under the
// working directory.
Response ServeFavicon(const Request& request);

// The type of a file by the extension of `name` (JavaScript as
// "text/javascript; charset=utf-8"), else sniffed from `content`.
std::string ContentTypeOf(std::string_view name, std::string_view content);
// `text` with & < > " ' as character references.
std::string HtmlEscape(std::string_view text);

}  // namespace pm::handlers
