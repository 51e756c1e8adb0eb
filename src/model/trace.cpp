/*
 * Builds audit entries and maps them to the `trace_entry` table. CreateTrace looks up the login
 * and inserts the entry through the caller's executor, while NewTrace only fills one in from a
 * user already loaded. Both leave Date as the clock gave it, and PreInsert converts it for
 * storage.
 */
#include "model/trace.h"

#include "db/database.h"
#include "model/user.h"

namespace pm::model {

const db::RecordDesc& TraceEntry::Describe() {
  // Built on the first call and shared by later ones, hence the returned reference stays valid.
  static const auto desc = db::RecordDesc::Of<TraceEntry>(
      "TraceEntry", {
                        PM_FIELD(TraceEntry, Id).Json("id"),
                        PM_FIELD(TraceEntry, Action).Json("action"),
                        PM_FIELD(TraceEntry, Target).Json("target"),
                        PM_FIELD(TraceEntry, ObjectId).Column("object_id").Json("object_id"),
                        PM_FIELD(TraceEntry, UserId).Column("user_id").Json("user_id"),
                        PM_FIELD(TraceEntry, UserLogin).Column("user_login").Json("user_login"),
                        PM_FIELD(TraceEntry, Date).Json("date"),
                        PM_FIELD(TraceEntry, ObjectName).Column("object_name").Json("object_name"),
                        PM_FIELD(TraceEntry, Details).Json("details"),
                    });
  return desc;
}

void TraceEntry::Register(db::TableMap& map) {
  map.AddTable<TraceEntry>("trace_entry").SetKeys(true, {"id"});
}

utils::Status TraceEntry::PreInsert(db::Executor&) {
  Date = Date.UTC();
  return {};
}

utils::Result<TraceEntry> CreateTrace(db::Executor& ex, AuditAction action, AuditTarget target,
                                      std::int64_t object_id, std::int64_t user_id,
                                      std::string object_name, const utils::Clock& clock) {
  TraceEntry e;
  e.Action = action;
  e.Target = target;
  e.ObjectId = object_id;
  e.UserId = user_id;
  // The lookup goes through the process-wide map, not `ex`; without a map the entry is still
  // written, with its user id alone.
  if (db::TableMap* map = db::ProcessMap()) {
    // Only the login is wanted: no need for the user's groups and rights.
    std::string login;
    // A failed lookup is not returned as an error: a missing user must not block the trace.
    if (map->SelectOne(login, "SELECT login FROM users WHERE id=$1", user_id).ok()) {
      e.UserLogin = std::move(login);
    }
  }
  e.Date = clock.Now();
  e.ObjectName = std::move(object_name);
  // A failed insert does reach the caller, who can then roll back the audited change too.
  PM_TRY(ex.Insert(e));
  return e;
}

TraceEntry NewTrace(const User* user, AuditAction action, AuditTarget target,
                    std::int64_t object_id, std::string object_name, const utils::Clock& clock) {
  TraceEntry e;
  if (user != nullptr) {
    e.UserId = user->Id;
    e.UserLogin = user->Login;
  }
  e.Action = action;
  e.Target = target;
  e.ObjectId = object_id;
  e.Date = clock.Now();
  e.ObjectName = std::move(object_name);
  return e;
}

std::int64_t GetNbLogs() {
  db::TableMap* map = db::ProcessMap();
  if (map == nullptr) return -1;
  std::int64_t n = 0;
  // COUNT(*) yields a row even for an empty table, so 0 means no entries and -1 no answer.
  if (!map->SelectOne(n, "SELECT COUNT(*) FROM trace_entry").ok()) return -1;
  return n;
}

}  // namespace pm::model
