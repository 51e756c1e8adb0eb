// Endpoints not built yet: each answers 501 "Not Implemented" through the
// request road. One line each, grouped by the header that declares them;
// an endpoint's group moves into its own file when it is built.
#include "handlers/flow_params.h"
#include "handlers/flows.h"
#include "handlers/index.h"
#include "handlers/ldaps.h"
#include "handlers/links.h"
#include "handlers/login.h"
#include "handlers/partners.h"
#include "handlers/reports.h"
#include "handlers/sites.h"
#include "handlers/templates.h"
#include "handlers/transfers.h"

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

// flows.h
Result flowList(Context&) { return NotImplemented(); }
Result newFlow(Context&) { return NotImplemented(); }
Result getFlow(Context&) { return NotImplemented(); }
Result deleteFlow(Context&) { return NotImplemented(); }
Result updateFlow(Context&) { return NotImplemented(); }

// flow_params.h
Result flowParamList(Context&) { return NotImplemented(); }
Result flowParamAdd(Context&) { return NotImplemented(); }
Result flowParamInfo(Context&) { return NotImplemented(); }
Result flowParamEdit(Context&) { return NotImplemented(); }
Result flowParamDel(Context&) { return NotImplemented(); }
Result flowParamMove(Context&) { return NotImplemented(); }

// templates.h
Result templatesList(Context&) { return NotImplemented(); }
Result createTemplate(Context&) { return NotImplemented(); }
Result getTemplate(Context&) { return NotImplemented(); }
Result updateTemplate(Context&) { return NotImplemented(); }
Result deleteTemplate(Context&) { return NotImplemented(); }
Result regenFlows(Context&) { return NotImplemented(); }
Result templatesTasksList(Context&) { return NotImplemented(); }

// transfers.h
Result transferLogList(Context&) { return NotImplemented(); }
Result restartTransfer(Context&) { return NotImplemented(); }
Result stopTransfer(Context&) { return NotImplemented(); }
Result cancelTransfer(Context&) { return NotImplemented(); }
Result hideTransfer(Context&) { return NotImplemented(); }
Result flowLogList(Context&) { return NotImplemented(); }

// reports.h
Result reportData(Context&) { return NotImplemented(); }
Result AcReportsServer(Context&) { return NotImplemented(); }


}  // namespace pm::handlers
