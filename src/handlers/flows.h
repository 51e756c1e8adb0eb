// Flow endpoints.
#pragma once

#include "handlers/context.h"

namespace pm::handlers {

Result flowList(Context& c);
// Trims the name and ignores an id in the body; answers 201.
Result newFlow(Context& c);
Result getFlow(Context& c);
Result deleteFlow(Context& c);
Result updateFlow(Context& c);

}  // namespace pm::handlers
