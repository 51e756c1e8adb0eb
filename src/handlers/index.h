// The start page and the autocompletion of partner applications and environments.
#pragma once

#include "handlers/context.h"

namespace pm::handlers {

Result index(Context& c);
Result AcApp(Context& c);
Result AcEnvs(Context& c);

}  // namespace pm::handlers
