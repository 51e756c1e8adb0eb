// User endpoints.
#pragma once

#include "handlers/context.h"

namespace pm::handlers {

// Each handler takes its input from the context and returns the answer.
Result userList(Context& c);
Result newUser(Context& c);
Result updateUser(Context& c);
Result userInfo(Context& c);
Result userDelete(Context& c);

}  // namespace pm::handlers
