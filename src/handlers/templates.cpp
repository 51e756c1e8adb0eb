/*
 * Serves the flow templates and their task types, and rebuilds the flows made from a template. The
 * handlers that use the database work in the request's transaction, c.tx, and an answer of 400 or
 * more makes the road roll it back. Creating, updating and deleting each end in Audit, so the
 * change and its audit entry are kept or dropped together. Updating and deleting first load the
 * stored row with ReadStored.
 */
#include "handlers/templates.h"

#include <fmt/format.h>

#include <array>
#include <string>
#include <string_view>

#include "db/pq.h"
#include "db/record_format.h"
#include "handlers/answers.h"
#include "model/enums.h"
#include "model/flow.h"
#include "model/rule_generation.h"
#include "model/trace.h"
#include "model/validation.h"

namespace pm::handlers {
namespace {

using model::AuditAction;
using model::Template;

// The task types of the managed servers, in the editor's order.
constexpr std::array<std::string_view, 25> kTaskTypes{
    "LOG",        "SMNP",       "COPY",       "COPYRENAME", "MOVE",
    "MOVERENAME", "LINKRENAME", "RENAME",     "DELETE",     "VALIDFILEPATH",
    "TRANSCODE",  "TAR",        "ZIP",        "UNZEROED",   "CHKFILE",
    "CHMOD",      "EXEC",       "EXECMOVE",   "EXECOUTPUT", "EXECJAVA",
    "RESTART",    "TRANSFER",   "RESCHEDULE", "FTP",        "FTPCOMMAND",
};

// How many flow names the refusal of a used template's deletion shows.
constexpr std::size_t kShownFlows = 5;

db::JsonValue TaskTypes() {
  db::JsonValue list = db::JsonValue::array();
  for (std::string_view t : kTaskTypes) list.push_back(std::string(t));
  return list;
}

Result Invalid(const model::ValidationErrors& v) {
  return JsonResult({{"errors", v.ToJson()}}, 400);
}

// The caller builds the success answer beforehand and passes it as `done`. It is returned only
// once the entry is written; otherwise the 500 takes its place and the change is rolled back too.
Result Audit(Context& c, AuditAction action, const Template& t, Result done) {
  auto trace = model::CreateTrace(*c.tx, action, model::AuditTarget::kTemplate, t.Id,
                                  c.Session.UserId, t.Name, c.clock);
  if (!trace.ok()) return InternalError(trace.error());
  return done;
}

// The stored template of the path's id; 404 when the id does not parse or
// names none.
std::optional<Result> ReadStored(Context& c, Template& t) {
  // An id that does not parse is a 404 here, while getTemplate and regenFlows answer 400 with the
  // parse error.
  auto id = ParseInt(c.Var("id"));
  if (!id.ok()) return ResourceNotFound();
  // Only a missing row becomes 404; any other database error stays a 500. An empty optional tells
  // the caller to go on with `t` filled.
  if (auto s = c.tx->Get(t, *id); !s.ok()) {
    return db::IsNoRow(s.error()) ? ResourceNotFound() : InternalError(s.error());
  }
  return std::nullopt;
}

// Refuses to delete a template that flows are built on: they could be
// neither saved nor rebuilt any more.
utils::Result<model::ValidationErrors> CheckUnused(Context& c, const Template& t) {
  std::vector<std::string> names;
  PM_TRY(c.tx->Select(names, "SELECT name FROM flows WHERE template=$1 ORDER BY name", t.Id));
  model::ValidationErrors v;
  // Empty errors mean that no flow uses the template and it may be deleted.
  if (names.empty()) return v;
  std::string shown;
  // The names are cut at kShownFlows but the count is not: with 7 flows the message says 7, lists
  // the first five by name and ends in ", ...". With exactly 5 there is no ellipsis.
  for (std::size_t i = 0; i < names.size() && i < kShownFlows; ++i)
    shown += (i ? ", " : "") + names[i];
  if (names.size() > kShownFlows) shown += ", ...";
  v.Add("name", fmt::format("Ce template est utilisé par {} flux : {}", names.size(), shown));
  return v;
}

}  // namespace

utils::Result<std::vector<Template>> getTemplatesList(Context& c) {
  std::vector<Template> list;
  // The query sets no order, so callers must not rely on one.
  PM_TRY(c.tx->Select(list, "SELECT * FROM templates"));
  return list;
}

Result FlowWriteRefused(const utils::Error& e) {
  if (e.Is<model::TemplateExecutionError>()) return Text(e.message(), 412);
  if (const auto* v = e.As<model::ValidationErrors>()) return Invalid(*v);
  return InternalError(e);
}

Result templatesTasksList(Context&) { return JsonResult({{"tasksList", TaskTypes()}}); }

Result templatesList(Context& c) {
  auto list = getTemplatesList(c);
  if (!list.ok()) return InternalError(list.error());
  // The task types travel with the templates, in the same order as templatesTasksList gives them.
  return JsonResult(
      {{"templates", ToJsonList(*list)}, {"meta", db::JsonValue{{"taskList", TaskTypes()}}}});
}

Result getTemplate(Context& c) {
  auto id = ParseInt(c.Var("id"));
  if (!id.ok()) return Text(id.error().message(), 400);
  Template t;
  if (auto s = c.tx->Get(t, *id); !s.ok()) {
    return db::IsNoRow(s.error()) ? ResourceNotFound() : InternalError(s.error());
  }
  return JsonResult({{"template", db::ToJson(t)}});
}

Result createTemplate(Context& c) {
  Template t;
  if (auto s = DecodeMember(c, "template", t); !s.ok()) return InternalError(s.error());
  // Must follow the decoding: an id sent in the body is dropped, so the client does not choose the
  // new row's id.
  t.Id = 0;
  c.log.Debugf("Creating template with data {}", db::FormatRecord(t));
  // Validation runs before the write, so its findings answer 400 with the error list, whereas a
  // failure of the insert itself answers 500.
  if (auto v = t.Validate(*c.tx); !v.empty()) return Invalid(v);
  // A refused rule or task is a side effect of the template's write: 500.
  if (auto s = c.tx->Insert(t); !s.ok()) return InternalError(s.error());
  return Audit(c, AuditAction::kCreate, t, JsonResult({{"template", db::ToJson(t)}}, 201));
}

Result updateTemplate(Context& c) {
  Template t;
  if (auto answer = ReadStored(c, t)) return *answer;
  // The body is decoded over the stored row and may carry an id of its own. The path's id is kept
  // aside and put back afterwards, so a body with id 9 sent to template 4 still updates 4.
  const std::int64_t id = t.Id;
  if (auto s = DecodeMember(c, "template", t); !s.ok()) return InternalError(s.error());
  t.Id = id;
  c.log.Debugf("Updating template id {} with data {}", id, db::FormatRecord(t));
  if (auto v = t.Validate(*c.tx); !v.empty()) return Invalid(v);
  auto n = c.tx->Update(t);
  if (!n.ok()) return InternalError(n.error());
  // No row changed means that the template vanished after ReadStored found it.
  if (*n == 0) return ResourceNotFound();
  return Audit(c, AuditAction::kUpdate, t, NoContent());
}

Result deleteTemplate(Context& c) {
  Template t;
  if (auto answer = ReadStored(c, t)) return *answer;
  // The check must come before the delete. It gives a 400 that names the flows in the way, where a
  // failed check is a 500.
  auto used = CheckUnused(c, t);
  if (!used.ok()) return InternalError(used.error());
  if (!used->empty()) return Invalid(*used);
  auto n = c.tx->Delete(t);
  if (!n.ok()) return InternalError(n.error());
  if (*n == 0) return ResourceNotFound();
  // The entry can still name the template, because `t` holds the row as it was read before the
  // deletion.
  return Audit(c, AuditAction::kDelete, t, NoContent());
}

Result regenFlows(Context& c) {
  auto id = ParseInt(c.Var("id"));
  if (!id.ok()) return Text(id.error().message(), 400);
  std::vector<model::Flow> flows;
  // An id without flows, even one that no template has, selects nothing and ends in 204.
  if (auto s = c.tx->Select(flows, "SELECT * FROM flows WHERE template=$1", *id); !s.ok()) {
    return InternalError(s.error());
  }
  // The first refusal answers 400 or more: the road rolls back the flows
  // already rebuilt.
  for (model::Flow& f : flows) {
    // The flow is written back with no field changed here; the rebuilding is an effect of the
    // write itself.
    if (auto n = c.tx->Update(f); !n.ok()) return FlowWriteRefused(n.error());
  }
  return NoContent();
}

}  // namespace pm::handlers
