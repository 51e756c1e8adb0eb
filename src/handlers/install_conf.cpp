#include "handlers/install_conf.h"

#include "handlers/checks.h"
#include "handlers/deploy_jobs.h"
#include "model/trace.h"

namespace pm::handlers {
namespace {

// The console's own client sends it with every request; a browser adds it
// to a cross-site request only with a CORS consent the console never
// gives, so a link on another site cannot start a deployment.
bool FromTheConsole(const Request& r) {
  const auto v = r.Header("X-Requested-With");
  return v && *v == "XMLHttpRequest";
}

Result Start(Context& c, DeployJobs& jobs) {
  if (!FromTheConsole(c.request)) return Text(std::string(kForbidden), 403);
  const std::string id = jobs.New();
  auto audit = [&]() -> utils::Status {
    PM_TRY_ASSIGN(auto tx, c.Db.Begin());
    auto entry = model::CreateTrace(*tx, model::AuditAction::kInstall, model::AuditTarget::kBatch,
                                    JobObjectId(id), c.Session.UserId, "installation", c.clock);
    if (!entry.ok()) {
      (void)tx->Rollback();
      return entry.error();
    }
    return tx->Commit();
  };
  if (auto s = audit(); !s.ok()) {
    jobs.Remove(id);
    return InternalError(s.error());
  }
  jobs.Start(id, c.config);
  return JsonResult(Json{{"id", id}, {"state", "started"}});
}

Result Poll(DeployJobs& jobs, const std::string& id) {
  const PollAnswer a = jobs.Poll(id);
  Json body{{"state", a.state}};
  if (a.message) body["message"] = *a.message;
  if (a.final) body["error"] = a.error ? db::JsonValue(*a.error) : db::JsonValue(nullptr);
  return JsonResult(std::move(body));
}

}  // namespace

Result installConfHandler(Context& c) {
  DeployJobs& jobs = Deployments();
  const std::string id = c.Qs.Get("id");
  return id.empty() ? Start(c, jobs) : Poll(jobs, id);
}

}  // namespace pm::handlers
