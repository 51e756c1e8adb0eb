/*
 * Serves the stored LDAP sources as JSON and lets them be added, changed and deleted, with the
 * console's own user database shown beside them as a read-only source 0. The writes run in the
 * request's transaction c.tx, which no handler here commits. Each write is followed by an audit
 * trace in the same transaction, and if either is refused WriteRefused rolls both back. Path ids
 * go through PathId first, and id 0 is dealt with before the database is asked.
 */
#include "handlers/ldaps.h"

#include <fmt/format.h>

#include <string>

#include "model/enums.h"
#include "model/ldap.h"
#include "model/trace.h"
#include "model/validation.h"

namespace pm::handlers {
namespace {

using model::AuditAction;
using model::AuditTarget;

constexpr std::string_view kNotFound = "La resource demandée n'a pas été trouvée";

Result NotFound() { return Text(std::string(kNotFound), 404); }

// The console's own user database, shown as source 0; never stored.
model::Ldap InternalSource(const Context& c) {
  model::Ldap l;
  l.ID = 0;
  l.Name = "Internal DB";
  l.Address = c.config.DbConf.Host;
  l.Port = c.config.DbConf.Port;
  return l;
}

Result LdapAnswer(const model::Ldap& l) { return JsonResult(Json{{"ldap", db::ToJson(l)}}); }

// Decodes the member "ldap" of the body over `l`; other members are ignored.
utils::Status DecodeBody(const Context& c, model::Ldap& l) {
  // With exceptions switched off, a syntax error comes back as a discarded value instead of a
  // throw.
  const auto body = db::JsonValue::parse(c.request.body, nullptr, false);
  if (body.is_discarded()) return utils::Error("invalid JSON body");
  if (!body.is_object())
    return utils::Error("json: cannot unmarshal " + std::string(body.type_name()) +
                        " into a request body");
  auto it = body.find("ldap");
  // A body without the member is no error: l stays as the caller filled it.
  if (it == body.end()) return {};
  return db::FromJson(l, *it);
}

// A refused write: 400 {"errors"} for a validation refusal, else 500.
Result WriteRefused(Context& c, const utils::Error& error) {
  (void)c.tx.Rollback();
  if (const auto* v = error.As<model::ValidationErrors>())
    return JsonResult(Json{{"errors", v->ToJson()}}, 400);
  return InternalError(error);
}

utils::Status AddTrace(Context& c, AuditAction action, const model::Ldap& l) {
  const model::User* user = c.Session.User ? &*c.Session.User : nullptr;
  model::TraceEntry entry =
      model::NewTrace(user, action, AuditTarget::kAuthSource, l.ID, l.Name, c.clock);
  // Without a loaded user the trace is built from a null one, so the session's id is set by hand.
  if (!user) entry.UserId = c.Session.UserId;
  return c.tx->Insert(entry);
}

// The path's id; nothing when it is no decimal 64-bit integer ("1-2").
std::optional<std::int64_t> PathId(const Context& c) {
  auto id = ParseInt(c.Var("id"), 10, 64);
  if (!id.ok()) return std::nullopt;
  return *id;
}

}  // namespace

Result ldapList(Context& c) {
  std::vector<model::Ldap> sources;
  if (auto s = c.tx->Select(sources, "SELECT * FROM ldaps"); !s.ok()) {
    return InternalError(fmt::format("SQL error: {}", s.error().message()));
  }
  // Appended after the stored rows, so the list has at least this one entry.
  sources.push_back(InternalSource(c));
  return JsonResult(Json{{"ldaps", ToJsonList(sources)}});
}

Result ldapInfo(Context& c) {
  const auto id = PathId(c);
  if (!id) return NotFound();
  // Source 0 has no row; it is built from the configuration.
  if (*id == 0) return LdapAnswer(InternalSource(c));
  model::Ldap l;
  if (auto s = c.Db.Get(l, *id); !s.ok()) {
    if (db::IsNoRow(s.error())) return NotFound();
    return InternalError(s.error());
  }
  return LdapAnswer(l);
}

Result ldapAdd(Context& c) {
  model::Ldap l;
  if (auto s = DecodeBody(c, l); !s.ok()) return InternalError(s.error());
  // An ID sent in the body is dropped before the insert.
  l.ID = 0;
  if (auto s = c.tx->Insert(l); !s.ok()) return WriteRefused(c, s.error());
  if (auto s = AddTrace(c, AuditAction::kCreate, l); !s.ok()) return WriteRefused(c, s.error());
  return LdapAnswer(l);
}

Result ldapEdit(Context& c) {
  const auto id = PathId(c);
  if (!id) return NotFound();
  if (*id == 0) return Text("Internal DB cannot be edited", 400);
  model::Ldap l;
  // The stored row is loaded first because the body is decoded over it.
  if (auto s = c.tx->Get(l, *id); !s.ok()) {
    if (db::IsNoRow(s.error())) return NotFound();
    return InternalError(s.error());
  }
  if (auto s = DecodeBody(c, l); !s.ok()) return InternalError(s.error());
  // The path names the source; an empty reader password keeps the stored one.
  l.ID = *id;
  if (auto s = c.tx->Update(l); !s.ok()) return WriteRefused(c, s.error());
  if (auto s = AddTrace(c, AuditAction::kUpdate, l); !s.ok()) return WriteRefused(c, s.error());
  return LdapAnswer(l);
}

Result ldapDel(Context& c) {
  const auto id = PathId(c);
  if (!id) return NotFound();
  if (*id == 0) return Text("Internal DB cannot be deleted", 400);
  model::Ldap l;
  // The row is read before it is deleted because the trace needs its name.
  if (auto s = c.tx->Get(l, *id); !s.ok()) {
    (void)c.tx.Rollback();
    if (db::IsNoRow(s.error())) return NotFound();
    return InternalError(s.error());
  }
  if (auto s = c.tx->Delete(l); !s.ok()) return WriteRefused(c, s.error());
  // A delete whose trace fails is undone, so the two stand or fall together.
  if (auto s = AddTrace(c, AuditAction::kDelete, l); !s.ok()) return WriteRefused(c, s.error());
  return Text("", 204);
}

}  // namespace pm::handlers
