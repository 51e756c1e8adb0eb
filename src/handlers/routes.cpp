/*
 * Builds the table that ties each method and path of the REST interface to its access checks and
 * its endpoint. The checks shared by several routes are made once at the top and copied into the
 * rows, while the others are made in place by a small helper. The endpoints themselves live in the
 * included headers, except for one lambda that hands the transfer list its source of numbers.
 * Nothing is matched or run here: the finished vector goes to the router, which compiles the paths
 * and wraps the endpoints in their checks.
 */
#include "handlers/checks.h"
#include "handlers/flow_params.h"
#include "handlers/flows.h"
#include "handlers/groups.h"
#include "handlers/index.h"
#include "handlers/install_conf.h"
#include "handlers/ldaps.h"
#include "handlers/links.h"
#include "handlers/login.h"
#include "handlers/partners.h"
#include "handlers/reports.h"
#include "handlers/router.h"
#include "handlers/sites.h"
#include "handlers/templates.h"
#include "handlers/traces.h"
#include "handlers/transfers.h"
#include "handlers/users.h"

namespace pm::handlers {

// Hands over the generator itself, not a number drawn from it, so each sample row can draw afresh
// at request time.
std::vector<Route> RouteTable() { return RouteTable(PseudoRandomUnit); }

// The function ends up inside one route of a router that all connection threads share, so whatever
// is passed here must stand being called from several threads at once. Tests can pass a fixed
// sequence to get repeatable rows.
std::vector<Route> RouteTable(std::function<double()> stub_draw) {
  const Middleware login = LoginRequired;
  const Middleware admin_or_self = AdminOrCurrentUser;
  const Middleware anonymous = OnlyAnonymous;
  // Makes the check for a single right from its target and action. Taking both as separate
  // parameters means the list passed to HasRight always has an even length, which that check
  // insists on.
  auto right = [](std::string target, std::string action) {
    return HasRight({std::move(target), std::move(action)});
  };
  const Middleware admin = right("administration", "access");
  // Rows are tried from top to bottom within "/api" and "/ajax", so a new row that overlaps an
  // older one must stand before it to be reached. "/api/partners/resetPassword" and
  // "/api/partners/{id:[0-9]+}" do not overlap, since the variable takes digits only. The
  // flow_params list reads as pairs: administration/access, flow/edit, flow/view, of which one is
  // enough. AcApp serves two paths under different rights, so a change to it touches both. A GET
  // on "/api/ldaps/" also admits ids such as "-1", while PUT and DELETE take digits only.
  // `stub_draw` may be moved because just one row uses it.
  return {
      {"GET", "/api/sites", {right("site", "view")}, siteList},
      {"GET", "/api/sites/{id:[0-9]+}", {right("site", "view")}, siteInfo},
      {"PUT", "/api/sites/{id:[0-9]+}", {right("site", "edit")}, updateSite},
      {"POST", "/api/sites", {right("site", "edit")}, newSite},
      {"GET", "/api/partners", {login}, partnerList},
      {"PUT", "/api/partners/resetPassword", {admin}, regenAllPasswords},
      {"POST", "/api/partners", {right("partner", "edit")}, newPartner},
      {"GET", "/api/partners/{id:[0-9]+}", {login}, partnerInfo},
      {"PUT", "/api/partners/{id:[0-9]+}", {right("partner", "edit")}, updatePartner},
      {"PUT", "/api/partners/{id:[0-9]+}/resetPassword", {admin}, regenPassword},
      {"GET", "/ajax/partners/apps", {right("partner", "edit")}, AcApp},
      {"GET", "/ajax/partners/envs", {right("partner", "edit")}, AcEnvs},
      {"GET", "/api/links", {right("route", "view")}, routeList},
      {"GET", "/api/links/{id:[0-9]+}", {right("route", "view")}, getLink},
      {"POST", "/api/links", {right("route", "edit")}, newRoute},
      {"PUT", "/api/links/{id:[0-9]+}", {right("route", "edit")}, updateLink},
      {"DELETE", "/api/links/{id:[0-9]+}", {right("route", "delete")}, deleteRoute},
      {"GET", "/api/links/checkDelete/{id:[0-9]+}", {right("route", "delete")}, checkDelete},
      {"GET", "/api/flows", {right("flow", "view")}, flowList},
      {"POST", "/api/flows", {right("flow", "edit")}, newFlow},
      {"GET", "/api/flows/{id:[0-9]+}", {right("flow", "view")}, getFlow},
      {"DELETE", "/api/flows/{id:[0-9]+}", {right("flow", "delete")}, deleteFlow},
      {"PUT", "/api/flows/{id:[0-9]+}", {right("flow", "edit")}, updateFlow},
      {"GET",
       "/api/flow_params",
       {HasAnyRight({"administration", "access", "flow", "edit", "flow", "view"})},
       flowParamList},
      {"POST", "/api/flow_params", {admin}, flowParamAdd},
      {"GET", "/api/flow_params/{id:[0-9]+}", {admin}, flowParamInfo},
      {"PUT", "/api/flow_params/{id:[0-9]+}", {admin}, flowParamEdit},
      {"DELETE", "/api/flow_params/{id:[0-9]+}", {admin}, flowParamDel},
      {"POST", "/ajax/flow_params/{id:[0-9]+}/move", {admin}, flowParamMove},
      {"GET", "/api/templates", {login}, templatesList},
      {"POST", "/api/templates", {admin}, createTemplate},
      {"GET", "/api/templates/{id:[0-9]+}", {login}, getTemplate},
      {"PUT", "/api/templates/{id:[0-9]+}", {admin}, updateTemplate},
      {"DELETE", "/api/templates/{id:[0-9]+}", {admin}, deleteTemplate},
      {"PUT", "/api/templates/{id:[0-9]+}/regenFlows", {admin}, regenFlows},
      {"GET", "/ajax/templates/tasks-list", {}, templatesTasksList},
      {"GET", "/api/users", {admin}, userList},
      {"POST", "/api/users", {admin}, newUser},
      {"PUT", "/api/users/{id:[0-9]+}", {admin_or_self}, updateUser},
      {"GET", "/api/users/{id:[0-9]+}", {admin_or_self}, userInfo},
      {"DELETE", "/api/users/{id:[0-9]+}", {admin}, userDelete},
      {"GET", "/api/traces", {right("administration", "audit")}, traceList},
      {"GET", "/api/traces/count", {right("administration", "audit")}, getNbRecords},
      {"POST", "/ajax/authenticate", {anonymous}, authenticate},
      {"POST", "/ajax/logout", {login}, logout},
      {"GET",
       "/api/transferlogs",
       {right("monitoring", "access")},
       [stub_draw = std::move(stub_draw)](Context& c) { return transferLogList(c, stub_draw); }},
      {"POST",
       "/api/transfer/{id:[0-9]+}/restart",
       {right("monitoring", "restart")},
       restartTransfer},
      {"POST", "/api/transfer/{id:[0-9]+}/stop", {right("monitoring", "stop")}, stopTransfer},
      {"POST", "/api/transfer/{id:[0-9]+}/cancel", {right("monitoring", "cancel")}, cancelTransfer},
      {"POST", "/api/transfer/{id:[0-9]+}/hide", {right("monitoring", "hide")}, hideTransfer},
      {"GET", "/api/flowlogs", {right("monitoring", "access")}, flowLogList},
      {"GET", "/api/groups", {admin}, groupList},
      {"POST", "/api/groups", {admin}, groupCreate},
      {"GET", "/api/groups/{id:[0-9]+}", {admin}, groupInfo},
      {"PUT", "/api/groups/{id:[0-9]+}", {admin}, updateGroup},
      {"DELETE", "/api/groups/{id:[0-9]+}", {admin}, deleteGroup},
      {"GET", "/api/rights", {admin}, rightList},
      {"GET", "/api/rights/{id}", {admin}, rightInfo},
      {"GET", "/api/ldaps", {admin}, ldapList},
      {"POST", "/api/ldaps", {admin}, ldapAdd},
      {"GET", "/api/ldaps/{id:[0-9\\-]+}", {login}, ldapInfo},
      {"PUT", "/api/ldaps/{id:[0-9]+}", {admin}, ldapEdit},
      {"DELETE", "/api/ldaps/{id:[0-9]+}", {admin}, ldapDel},
      {"GET", "/api/reports/data", {right("reporting", "access")}, reportData},
      {"GET", "/api/reports/acserver", {right("reporting", "access")}, AcReportsServer},
      {"GET", "/api/reports/acapp", {right("reporting", "access")}, AcApp},
      {"GET", "/api/install-conf", {right("installer", "install")}, installConfHandler},
  };
}

}  // namespace pm::handlers
