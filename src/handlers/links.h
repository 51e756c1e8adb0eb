// Route (link) endpoints.
#pragma once

#include "handlers/context.h"

namespace pm::handlers {

// Declares handlers that each take the request's Context and return the answer as a Result.
Result routeList(Context& c);
Result getLink(Context& c);
Result newRoute(Context& c);
Result updateLink(Context& c);
Result deleteRoute(Context& c);
Result checkDelete(Context& c);

}  // namespace pm::handlers
