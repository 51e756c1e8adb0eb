// Group and right endpoints.
#pragma once

#include "handlers/context.h"

namespace pm::handlers {

// Declares the handlers for groups and rights; each takes the request's Context and returns the
// Result to send.
Result groupList(Context& c);
Result groupCreate(Context& c);
Result groupInfo(Context& c);
Result updateGroup(Context& c);
Result deleteGroup(Context& c);
Result rightList(Context& c);
Result rightInfo(Context& c);

}  // namespace pm::handlers
