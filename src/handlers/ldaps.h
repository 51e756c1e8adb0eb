// Authentication source endpoints.
#pragma once

#include "handlers/context.h"

namespace pm::handlers {

Result ldapList(Context& c);
Result ldapAdd(Context& c);
Result ldapInfo(Context& c);
Result ldapEdit(Context& c);
Result ldapDel(Context& c);

}  // namespace pm::handlers
