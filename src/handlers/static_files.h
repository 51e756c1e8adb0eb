// The embedded web client's files and the icon, served outside the request
// road.
#pragma once

#include <string_view>

#include "handlers/context.h"

namespace pm::handlers {

// "/static" (the prefix removed) and "/assets" (the path kept): `path` is
// the file's path in the embedded file table.
Response ServeStatic(const Request& request, std::string_view path);
// "/favicon.ico": the file "./frontend/dist/img/favicon.ico" under the
// working directory.
Response ServeFavicon(const Request& request);

}  // namespace pm::handlers
