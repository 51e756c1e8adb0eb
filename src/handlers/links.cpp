/*
 * Serves the routes between sites, called links in the JSON, and can tell beforehand which active
 * flows the loss of one would cut. The list and the single read go through c.Db. Creating,
 * changing and deleting open an OwnTransaction, and a failure after that is answered through it.
 * checkDelete instead works in the request's transaction: it deletes the route, builds the network
 * graph from what remains, tests the candidate flows against it and rolls back.
 */
#include "handlers/links.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "db/pq.h"
#include "handlers/answers.h"
#include "model/enums.h"
#include "model/flow.h"
#include "model/network.h"
#include "model/route.h"
#include "model/site.h"
#include "model/trace.h"

namespace pm::handlers {
namespace {

using model::Route;
using model::Site;

constexpr std::string_view kBadIdentifier = "Identifier must be an integer";

Result LinkAnswer(const Route& r, int status = 0) {
  return JsonResult({{"link", db::ToJson(r)}}, status);
}

// "<first site's name> -> <second site's name>", read through `ex`.
utils::Result<std::string> RouteName(db::Executor& ex, const Route& r) {
  // Both sites must be readable; a missing one fails the name and, through the callers, their
  // write.
  Site first, second;
  PM_TRY(ex.Get(first, r.Site1));
  PM_TRY(ex.Get(second, r.Site2));
  return fmt::format("{} -> {}", first.Name, second.Name);
}

// The partners through which a site reaches other sites, as a query of
// their ids. An unset gateway is 0, which names no partner.
std::string EndPoints(const Site& s) {
  auto gateway = [](const db::NullInt64& g) { return g.Valid ? g.Int64 : 0; };
  // Without ExtPtp one gateway stands for the site: ExtGateway 7 gives the query for partners.id =
  // 7. With ExtPtp the choice falls to IntPtp, which takes all partners of the site when set and
  // IntGateway alone when not.
  if (!s.ExtPtp)
    return fmt::format("SELECT partners.id FROM partners WHERE partners.id = {}",
                       gateway(s.ExtGateway));
  if (s.IntPtp)
    return fmt::format("SELECT partners.id FROM partners WHERE partners.site_id = {}", s.Id);
  return fmt::format("SELECT partners.id FROM partners WHERE partners.id = {}",
                     gateway(s.IntGateway));
}

}  // namespace

Result routeList(Context& c) {
  std::vector<Route> routes;
  if (auto s = c.Db.Select(routes, "SELECT * from routes"); !s.ok())
    return InternalError(s.error());
  return JsonResult({{"links", ToJsonList(routes)}});
}

Result getLink(Context& c) {
  auto id = ParseInt(c.Var("id"));
  if (!id.ok()) return Text(std::string(kBadIdentifier), 400);
  Route r;
  if (auto s = c.Db.Get(r, *id); !s.ok()) {
    return db::IsNoRow(s.error()) ? ResourceNotFound() : InternalError(s.error());
  }
  return LinkAnswer(r);
}

Result newRoute(Context& c) {
  Route r;
  // The body is decoded before the transaction opens, so a malformed one never starts it.
  if (auto s = DecodeMember(c, "link", r); !s.ok()) return InternalError(s.error());
  OwnTransaction tx(c);
  if (!tx.ok()) return InternalError(tx.error());
  if (auto s = tx->Insert(r); !s.ok()) return tx.Refuse(s.error());
  auto name = RouteName(*tx, r);
  if (!name.ok()) return tx.Fail(name.error());
  return tx.Finish(c, model::AuditAction::kCreate, model::AuditTarget::kRoute, r.Id, *name,
                   LinkAnswer(r, 201));
}

Result updateLink(Context& c) {
  auto id = ParseInt(c.Var("id"));
  if (!id.ok()) return Text(std::string(kBadIdentifier), 400);
  Route stored;
  // This read comes before the body is decoded, so an unknown id is answered as not found even
  // when the body is malformed.
  if (auto s = c.Db.Get(stored, *id); !s.ok()) {
    return db::IsNoRow(s.error()) ? ResourceNotFound() : InternalError(s.error());
  }
  Route r;
  if (auto s = DecodeMember(c, "link", r); !s.ok()) return Text(s.error().message(), 400);
  // The id in the path wins over one in the body.
  r.Id = *id;
  OwnTransaction tx(c);
  if (!tx.ok()) return InternalError(tx.error());
  auto n = tx->Update(r);
  if (!n.ok()) return tx.Refuse(n.error());
  // No row changed means the route vanished after the read above.
  if (*n == 0) return tx.NotFound();
  if (auto s = tx.Commit(); !s.ok()) return tx.Fail(s.error());
  return NoContent();
}

Result deleteRoute(Context& c) {
  // The path holds decimal digits only: a failure is a number too large,
  // read as the largest, which names no route.
  auto parsed = ParseInt(c.Var("id"));
  const std::int64_t id = parsed.ok() ? *parsed : std::numeric_limits<std::int64_t>::max();
  OwnTransaction tx(c);
  if (!tx.ok()) return InternalError(tx.error());
  Route r;
  if (auto s = tx->Get(r, id); !s.ok())
    return db::IsNoRow(s.error()) ? tx.NotFound() : tx.Fail(s.error());
  auto name = RouteName(*tx, r);
  if (!name.ok()) return tx.Fail(name.error());
  auto trace = model::CreateTrace(*tx, model::AuditAction::kDelete, model::AuditTarget::kRoute,
                                  r.Id, c.Session.UserId, *name, c.clock);
  if (!trace.ok()) return tx.Fail(trace.error());
  auto n = tx->Delete(r);
  if (!n.ok()) return tx.Fail(n.error());
  // Another request may have deleted the route since the read; the trace just written must not be
  // committed then.
  if (*n == 0) return tx.NotFound();
  if (auto s = tx.Commit(); !s.ok()) return tx.Fail(s.error());
  return NoContent();
}

Result checkDelete(Context& c) {
  auto id = ParseInt(c.Var("id"));
  if (!id.ok()) return Text(std::string(kBadIdentifier), 400);
  // Everything below runs in the request's transaction and is rolled back:
  // the route is deleted only to see what the network would become.
  db::Transaction& tx = *c.tx;
  Route r;
  if (auto s = tx.Get(r, *id); !s.ok()) return InternalError(s.error());
  std::vector<Site> sites;
  // The two rows come in no fixed order, which does not matter because the rules query below tests
  // both directions.
  if (auto s = tx.Select(sites, "SELECT * FROM sites WHERE sites.id = $1 OR sites.id = $2", r.Site1,
                         r.Site2);
      !s.ok()) {
    return InternalError(s.error());
  }
  if (sites.empty()) return InternalError("The sites of the route cannot be read");
  // A route from a site to itself has that site at both ends.
  const std::string a = EndPoints(sites.front()), b = EndPoints(sites.back());
  // A rule matches when one of its partners is an end point of the first site and the other of the
  // second, whichever of them is the origin.
  const std::string rules = fmt::format(
      "SELECT rules.flow_id FROM rules WHERE (rules.origin_id IN ( {0} ) AND rules.destination_id "
      "IN ( {1} )) OR "
      "(rules.origin_id IN ( {1} ) AND rules.destination_id IN ( {0} ))",
      a, b);
  std::vector<model::Flow> candidates;
  if (auto s = tx.Select(
          candidates,
          fmt::format("SELECT * FROM flows WHERE flows.active = true AND flows.id IN ({})", rules));
      !s.ok()) {
    return InternalError(s.error());
  }
  if (auto n = tx.Delete(r); !n.ok()) return InternalError(n.error());
  // Built through the same transaction after the delete, so the graph lacks the route; built
  // before the delete it would still hold it.
  auto graph = model::BuildGraph(tx);
  if (!graph.ok()) return InternalError(graph.error());
  db::JsonValue affected = db::JsonValue::array();
  for (const auto& f : candidates) {
    // One destination without a path is enough: with destinations 4 and 5 and only 5 unreachable,
    // the flow is listed. A flow with no destinations is not reported.
    const bool cut = std::any_of(f.Destinations.begin(), f.Destinations.end(), [&](std::int64_t d) {
      return graph->Routes(f.OriginId, d).empty();
    });
    if (cut) affected.push_back(db::ToJson(f));
  }
  (void)c.tx.Rollback();
  // No affected flow is answered as null, not as an empty array.
  if (affected.empty()) return JsonResult({{"flows", nullptr}});
  return JsonResult({{"flows", std::move(affected)}});
}

}  // namespace pm::handlers
