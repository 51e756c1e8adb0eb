// Transfer lists, flow logs and transfer control.
#pragma once

#include "handlers/context.h"

namespace pm::handlers {

Result transferLogList(Context& c);
Result restartTransfer(Context& c);
Result stopTransfer(Context& c);
Result cancelTransfer(Context& c);
Result hideTransfer(Context& c);
Result flowLogList(Context& c);

}  // namespace pm::handlers
