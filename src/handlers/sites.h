// Site endpoints and the flow rebuilds of a site update.
#pragma once

#include "handlers/context.h"

namespace pm::handlers {

Result siteList(Context& c);
Result siteInfo(Context& c);
Result updateSite(Context& c);
Result newSite(Context& c);

}  // namespace pm::handlers
