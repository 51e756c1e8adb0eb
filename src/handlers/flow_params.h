// Flow parameter endpoints.
#pragma once

#include "handlers/context.h"

namespace pm::handlers {

Result flowParamList(Context& c);
Result flowParamAdd(Context& c);
Result flowParamInfo(Context& c);
Result flowParamEdit(Context& c);
Result flowParamDel(Context& c);
// Swaps orders with the nearest neighbour, by "dir" ("up" or "down"); no content when there is
// none.
Result flowParamMove(Context& c);

}  // namespace pm::handlers
