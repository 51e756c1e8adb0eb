// Audit trail endpoints.
#pragma once

#include "handlers/context.h"

namespace pm::handlers {

Result traceList(Context& c);
Result getNbRecords(Context& c);

}  // namespace pm::handlers
