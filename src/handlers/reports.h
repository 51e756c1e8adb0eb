// Statistics reports.
#pragma once

#include "handlers/context.h"

namespace pm::handlers {

Result reportData(Context& c);
Result AcReportsServer(Context& c);

}  // namespace pm::handlers
