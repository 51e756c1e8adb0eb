#include "handlers/static_files.h"

#include "handlers/router.h"

namespace pm::handlers {

Response ServeStatic(const Request&, std::string_view) { return NotFound(); }
Response ServeFavicon(const Request&) { return NotFound(); }

}  // namespace pm::handlers
