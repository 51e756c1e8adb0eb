// Partner endpoints.
#pragma once

#include "handlers/context.h"

namespace pm::handlers {

// Endpoints that list, show, create and update partners and regenerate their passwords, one or
// all.
Result partnerList(Context& c);
Result regenAllPasswords(Context& c);
Result newPartner(Context& c);
Result partnerInfo(Context& c);
Result updatePartner(Context& c);
Result regenPassword(Context& c);

}  // namespace pm::handlers
