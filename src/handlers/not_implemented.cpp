// Endpoints not built yet: each answers 501 "Not Implemented" through the
// request road. One line each, grouped by the header that declares them;
// an endpoint's group moves into its own file when it is built.
#include "handlers/index.h"
#include "handlers/ldaps.h"
#include "handlers/links.h"
#include "handlers/login.h"
#include "handlers/partners.h"
#include "handlers/sites.h"

namespace pm::handlers {

namespace {
Result NotImplemented() { return Text("Not Implemented", 501); }
}  // namespace

// sites.h
Result siteList(Context&) { return NotImplemented(); }
Result siteInfo(Context&) { return NotImplemented(); }
Result updateSite(Context&) { return NotImplemented(); }
Result newSite(Context&) { return NotImplemented(); }

// partners.h
Result partnerList(Context&) { return NotImplemented(); }
Result regenAllPasswords(Context&) { return NotImplemented(); }
Result newPartner(Context&) { return NotImplemented(); }
Result partnerInfo(Context&) { return NotImplemented(); }
Result updatePartner(Context&) { return NotImplemented(); }
Result regenPassword(Context&) { return NotImplemented(); }

// links.h
Result routeList(Context&) { return NotImplemented(); }
Result getLink(Context&) { return NotImplemented(); }
Result newRoute(Context&) { return NotImplemented(); }
Result updateLink(Context&) { return NotImplemented(); }
Result deleteRoute(Context&) { return NotImplemented(); }
Result checkDelete(Context&) { return NotImplemented(); }




}  // namespace pm::handlers
