/*
 * Answers the site endpoints and, when a site is updated, rewrites the flows whose rules depend on
 * what changed. The reading handlers query through the context's database, while the writing ones
 * work in an OwnTransaction that ends in an audited Finish or in an error answer. An update keeps
 * the stored row, writes the new one, rebuilds the network graph inside the transaction and then
 * lets RebuildFlows compare the two rows. That turns each relevant difference into an SQL
 * condition and hands the combined query to doUpdate, which validates and rewrites the flows. An
 * error on this way ends the request before Finish.
 */
#include "handlers/sites.h"

#include <fmt/format.h>

#include "db/pq.h"
#include "db/record_format.h"
#include "handlers/answers.h"
#include "handlers/list_query.h"
#include "model/enums.h"
#include "model/flow.h"
#include "model/network.h"
#include "model/site.h"

namespace pm::handlers {
namespace {

using model::Site;

// Two nulls are equal whatever number they carry, but null and a valid 0 differ.
bool Differs(const db::NullInt64& a, const db::NullInt64& b) {
  return a.Valid != b.Valid || (a.Valid && a.Int64 != b.Int64);
}

// A null gateway is looked up as 0, which no rule names.
std::int64_t OrZero(const db::NullInt64& v) { return v.Valid ? v.Int64 : 0; }

// "model.ValidationErrors{"key":[]string{"message", ...}, ...}".
std::string FormatValidationErrors(const model::ValidationErrors& errors) {
  std::string out = "model.ValidationErrors{";
  bool first_key = true;
  for (const auto& [key, messages] : errors) {
    if (!first_key) out += ", ";
    first_key = false;
    // Doubled braces print as one, so the key name opens as "name":[]string{ and the brace added
    // after the messages closes it.
    out += fmt::format("\"{}\":[]string{{", key);
    for (std::size_t i = 0; i < messages.size(); ++i) {
      out += fmt::format("{}\"{}\"", i ? ", " : "", messages[i]);
    }
    out += "}";
  }
  return out + "}";
}

// The flows that `sql` selects, each checked before any is written: the
// first one no longer valid stops the rebuild with nothing written; then
// each is written again, its hooks regenerating its rules and tasks.
utils::Status doUpdate(db::Executor& ex, std::string_view sql, const db::Args& args) {
  std::vector<model::Flow> flows;
  PM_TRY(ex.SelectArgs(flows, sql, args));
  for (auto& f : flows) {
    // Runs on the executor that wrote the site, so whatever it reads already includes the
    // uncommitted change.
    PM_TRY_ASSIGN(model::ValidationErrors errors, f.Validate(ex));
    if (!errors.empty()) {
      return utils::Error(
          fmt::format("What ?!?!?! {} -- {}", FormatValidationErrors(errors), db::FormatRecord(f)));
    }
  }
  for (auto& f : flows) PM_TRY(ex.Update(f));
  return {};
}

// What a site change concerns, each branch whose condition holds; the
// flows they select are rebuilt together, each once.
utils::Status RebuildFlows(Context& c, db::Executor& ex, const Site& stored, const Site& site) {
  std::vector<std::string> conditions;
  db::Args args;
  // Stores a value and returns its placeholder, numbered by position. Branches can therefore be
  // combined freely: the internal gateway's id is $1 if its branch is the first to hold, and $2 if
  // the point-to-point branch bound the site id before it.
  auto bind = [&args](db::Arg a) {
    args.push_back(std::move(a));
    return fmt::format("${}", args.size());
  };
  if (stored.ExtPtp != site.ExtPtp || stored.IntPtp != site.IntPtp) {
    c.log.Debugf(
        "The point-to-point status of this site has changed. Rebuilding flows from and to this "
        "site");
    const std::string id = bind(site.Id);
    // Index {0} is used twice, so both subqueries share one bound site id.
    conditions.push_back(fmt::format(
        "rules.origin_id IN (SELECT partners.id FROM partners WHERE partners.site_id = {0}) "
        "OR rules.destination_id IN (SELECT partners.id FROM partners WHERE "
        "partners.site_id = {0})",
        id));
  }
  if (Differs(stored.CcRelay, site.CcRelay)) {
    c.log.Debugf(
        "The client relay has changed for the site. Rebuilding flows to clients of this site");
    const std::string id = bind(site.Id), type = bind("q37"), client = bind(true),
                      server = bind(false);
    // Looks at destinations alone: partners of this site that are clients and not servers.
    conditions.push_back(
        fmt::format("rules.destination_id IN (SELECT partners.id FROM partners WHERE "
                    "partners.site_id = {} AND partners.type = {} AND partners.is_client = {} "
                    "AND partners.is_server = {})",
                    id, type, client, server));
  }
  // Searches by the old gateway, since the rules written before this change still name that one:
  // going from 4 to 9 selects rules with 4 at either end. The branch is skipped when the updated
  // site is internally point-to-point.
  if (!site.IntPtp && Differs(stored.IntGateway, site.IntGateway)) {
    c.log.Debugf(
        "The internal gateway has changed for the site. Rebuilding all flows that used the old "
        "gateway");
    const std::string id = bind(OrZero(stored.IntGateway));
    conditions.push_back(fmt::format("rules.origin_id = {0} OR rules.destination_id = {0}", id));
  }
  if (!site.ExtPtp && Differs(stored.ExtGateway, site.ExtGateway)) {
    c.log.Debugf(
        "The external gateway has changed for the site. Rebuilding all flows that used the old "
        "gateway");
    const std::string id = bind(OrZero(stored.ExtGateway));
    conditions.push_back(fmt::format("rules.origin_id = {0} OR rules.destination_id = {0}", id));
  }
  // A change of the name alone, for instance, touches no flow. Going on would also leave the WHERE
  // clause empty, which is not valid SQL.
  if (conditions.empty()) return {};
  std::string where;
  // Each condition gets its own parentheses because it may contain AND and OR itself; two of them
  // become (A) OR (B).
  for (const auto& cond : conditions) where += (where.empty() ? "(" : " OR (") + cond + ")";
  return doUpdate(
      ex,
      "SELECT * FROM flows WHERE flows.id IN (SELECT DISTINCT rules.flow_id FROM rules WHERE " +
          where + ") ORDER BY flows.id",
      args);
}

Result SiteAnswer(const Site& s, int status = 0) {
  return JsonResult({{"site", db::ToJson(s)}}, status);
}

}  // namespace

Result siteList(Context& c) {
  auto params = PrepareParams(c.Qs.values());
  if (!params.ok()) return InternalError(params.error());
  auto st = PrepareRequest(c.Db, "sites", QueryMode::kAll, params->segmentation, params->filters,
                           params->sorting);
  if (!st.ok()) return InternalError(st.error());
  std::vector<Site> sites;
  if (auto s = c.Db.SelectArgs(sites, st->sql, st->args); !s.ok()) return InternalError(s.error());
  return JsonResult({{"sites", ToJsonList(sites)}});
}

Result siteInfo(Context& c) {
  auto id = ParseInt(c.Var("id"));
  if (!id.ok()) return InternalError(id.error());
  Site site;
  if (auto s = c.Db.Get(site, *id); !s.ok()) {
    // A missing row is told apart from a failed query, so an unknown id is answered as not found.
    return db::IsNoRow(s.error()) ? ResourceNotFound() : InternalError(s.error());
  }
  return SiteAnswer(site);
}

Result newSite(Context& c) {
  Site site;
  if (auto s = DecodeMember(c, "site", site); !s.ok()) return Text(s.error().message(), 400);
  // Set after decoding, so a new site starts with both flags true whatever the request says.
  site.IntPtp = true;
  site.ExtPtp = true;
  OwnTransaction tx(c);
  if (!tx.ok()) return InternalError(tx.error());
  if (auto s = tx->Insert(site); !s.ok()) return tx.Refuse(s.error());
  return tx.Finish(c, model::AuditAction::kCreate, model::AuditTarget::kSite, site.Id, site.Name,
                   SiteAnswer(site, 201));
}

// Decodes the request into a blank Site and leaves the stored row untouched, because RebuildFlows
// needs the old values to see what changed.
Result updateSite(Context& c) {
  auto id = ParseInt(c.Var("id"));
  if (!id.ok()) return Text("Identifier must be an integer", 400);
  Site stored;
  if (auto s = c.Db.Get(stored, *id); !s.ok()) {
    return db::IsNoRow(s.error()) ? ResourceNotFound() : InternalError(s.error());
  }
  Site site;
  if (auto s = DecodeMember(c, "site", site); !s.ok()) return Text(s.error().message(), 400);
  // The id in the path wins over one in the body.
  site.Id = *id;
  site.Autosync = stored.Autosync;
  // The Autosync flag cannot be changed here, and a site that has it set keeps its stored name; a
  // different name in the request is dropped without an error.
  if (stored.Autosync) site.Name = stored.Name;
  c.log.Debugf("Updated site: {}", db::FormatRecord(site));
  OwnTransaction tx(c);
  if (!tx.ok()) return InternalError(tx.error());
  auto n = tx->Update(site);
  if (!n.ok()) return tx.Refuse(n.error());
  // The row was read before the transaction began, so it may have been deleted since; then the
  // update matches nothing.
  if (*n == 0) return tx.NotFound();
  // Goes through the transaction so that the graph reflects the new site before any flow is
  // validated or written.
  if (auto s = model::RebuildNetworkGraph(&*tx); !s.ok()) return tx.Fail(s.error());
  // A refused flow is a side effect of the site change: 500, not 400.
  if (auto s = RebuildFlows(c, *tx, stored, site); !s.ok()) return tx.Fail(s.error());
  Result done = tx.Finish(c, model::AuditAction::kUpdate, model::AuditTarget::kSite, site.Id,
                          site.Name, NoContent());
  // 204 is the status of the NoContent answer given to Finish, so another status means the change
  // did not go through. The graph is then rebuilt without the transaction, and a failure here does
  // not alter the answer.
  if (done.Status == 204) (void)model::RebuildNetworkGraph(nullptr);
  return done;
}

}  // namespace pm::handlers
