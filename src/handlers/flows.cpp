#include "handlers/flows.h"

#include <fmt/format.h>

#include <limits>
#include <set>
#include <string>

#include "db/pq.h"
#include "db/record_format.h"
#include "handlers/answers.h"
#include "handlers/list_page.h"
#include "handlers/list_query.h"
#include "handlers/templates.h"
#include "model/enums.h"
#include "model/flow.h"
#include "model/partner.h"
#include "utils/utf8.h"

namespace pm::handlers {
namespace {

using model::AuditAction;
using model::AuditTarget;
using model::Flow;

// The partners the flows name: each flow's destinations then its origin,
// each once, in first-seen order.
std::vector<std::int64_t> PartnerIds(const std::vector<Flow>& flows) {
  std::vector<std::int64_t> ids;
  std::set<std::int64_t> seen;
  auto add = [&](std::int64_t id) {
    if (seen.insert(id).second) ids.push_back(id);
  };
  for (const Flow& f : flows) {
    for (std::int64_t d : f.Destinations) add(d);
    add(f.OriginId);
  }
  return ids;
}

// Decodes {"flow": {...}} into a fresh record.
utils::Status ParseFlow(const Context& c, Flow& f) { return DecodeMember(c, "flow", f); }

// Cleans the parameters and writes the flow with `write` in `tx`; the
// refusal's answer, or nothing.
template <class Write>
std::optional<Result> CleanAndWrite(OwnTransaction& tx, Flow& f, Write write) {
  if (auto s = f.CleanParams(*tx); !s.ok()) return tx.Fail(s.error());
  if (auto s = write(); !s.ok()) {
    tx.Rollback();
    return FlowWriteRefused(s.error());
  }
  return std::nullopt;
}

}  // namespace

Result flowList(Context& c) {
  auto params = PrepareParams(c.Qs.values());
  if (!params.ok()) return InternalError(params.error());
  auto page = SelectPage<Flow>(c.Db, "flows", *params);
  if (!page.ok()) return InternalError(page.error());
  std::vector<model::Partner> partners;
  if (!page->rows.empty()) {
    const std::vector<std::int64_t> ids = PartnerIds(page->rows);
    db::Args args;
    std::string marks;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      marks += fmt::format("{}${}", i ? ", " : "", i + 1);
      args.push_back(ids[i]);
    }
    if (auto s = c.Db.SelectArgs(
            partners, fmt::format("SELECT * FROM partners WHERE id IN ({})", marks), args);
        !s.ok()) {
      return InternalError(s.error());
    }
  }
  auto templates = getTemplatesList(c);
  if (!templates.ok()) return InternalError(templates.error());
  return JsonResult({{"flows", ToJsonList(page->rows)},
                     {"partners", ToJsonList(partners)},
                     {"templates", ToJsonList(*templates)},
                     {"meta", db::JsonValue{{"total", page->total}}}});
}

Result getFlow(Context& c) {
  auto id = ParseInt(c.Var("id"));
  if (!id.ok()) return InternalError(id.error());
  Flow f;
  if (auto s = c.Db.Get(f, *id); !s.ok()) {
    // Its destinations could not be read: the row itself was.
    if (f.Id != 0) return InternalError(s.error());
    return ResourceNotFound();
  }
  return JsonResult({{"flow", db::ToJson(f)}});
}

Result newFlow(Context& c) {
  Flow f;
  if (auto s = ParseFlow(c, f); !s.ok()) return InternalError(s.error());
  f.Id = 0;
  c.log.Debugf("new flow: {}", db::FormatRecord(f));
  f.Name = std::string(utils::TrimSpace(f.Name));
  OwnTransaction tx(c);
  if (!tx.ok()) return InternalError(tx.error());
  if (auto refused = CleanAndWrite(tx, f, [&] { return tx->Insert(f); })) return *refused;
  return tx.Finish(c, AuditAction::kCreate, AuditTarget::kFlow, f.Id, f.Name,
                   JsonResult({{"flow", db::ToJson(f)}}, 201));
}

Result updateFlow(Context& c) {
  auto id = ParseInt(c.Var("id"));
  if (!id.ok()) return InternalError(id.error());
  // The body replaces the whole stored flow; its name is taken as sent.
  Flow f;
  if (auto s = ParseFlow(c, f); !s.ok()) return InternalError(s.error());
  f.Id = *id;
  c.log.Debugf("Updating flow id {} with data {}", *id, db::FormatRecord(f));
  OwnTransaction tx(c);
  if (!tx.ok()) return InternalError(tx.error());
  std::int64_t updated = 0;
  auto write = [&]() -> utils::Status {
    PM_TRY_ASSIGN(updated, tx->Update(f));
    return {};
  };
  if (auto refused = CleanAndWrite(tx, f, write)) return *refused;
  if (updated == 0) return tx.NotFound();
  return tx.Finish(c, AuditAction::kUpdate, AuditTarget::kFlow, f.Id, f.Name, NoContent());
}

Result deleteFlow(Context& c) {
  // Digits only by the route: a number too large names no flow.
  auto id = ParseInt(c.Var("id"));
  Flow f;
  f.Id = id.ok() ? *id : std::numeric_limits<std::int64_t>::max();
  OwnTransaction tx(c);
  if (!tx.ok()) return InternalError(tx.error());
  // The delete hook removes the flow's tasks, rules and destination rows.
  auto n = tx->Delete(f);
  if (!n.ok()) return tx.Fail(n.error());
  if (*n == 0) return tx.NotFound();
  return tx.Finish(c, AuditAction::kDelete, AuditTarget::kFlow, f.Id, "", NoContent());
}

}  // namespace pm::handlers
