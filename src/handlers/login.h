// Login and logout.
#pragma once

#include "handlers/context.h"

namespace pm::handlers {

Result authenticate(Context& c);
Result logout(Context& c);

}  // namespace pm::handlers
