// The configuration deployment started from the web.
#pragma once

#include "handlers/context.h"

namespace pm::handlers {

Result installConfHandler(Context& c);

}  // namespace pm::handlers
