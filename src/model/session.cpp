/*
 * Turns a request's cookie into a session and a session back into a cookie. Get decodes the value
 * with UnmarshalCookie, lets GetSession look up the row or InitSession store a new one, copies the
 * result into the object and then loads the user. On the way out, ToCookie encodes the two ids
 * with MarshalCookie. RefreshSession and Save change the stored row later; both depend on
 * session_id being the table's key.
 */
#include "model/session.h"

#include <fmt/format.h>

#include <charconv>

#include "db/database.h"
#include "logging/logging.h"
#include "utils/hex.h"
#include "utils/random.h"
#include "utils/url.h"

namespace pm::model {
namespace {

using utils::Error;
using utils::Status;

logging::Logger& DatabaseLog() { return logging::GetLogger("database"); }

// Logs and returns the same prefixed text, so the prefix also reaches callers. With a closed
// database, Get ends up reporting "Cannot get session (Error : sql: database is closed)".
Error Logged(const Error& cause) {
  Error e = cause.WithMessage("Error : " + cause.message());
  DatabaseLog().Error(e.message());
  return e;
}

// Turns a null map into an error, so that callers can use the pointer without testing it.
utils::Result<db::TableMap*> Map() {
  db::TableMap* map = db::ProcessMap();
  if (map == nullptr) return Error("sql: database is closed");
  return map;
}

// Runs `write` in a short transaction of its own on the process-wide map.
template <class F>
Status InOwnTransaction(F&& write) {
  // Without an open map this returns the error before `write` is called.
  PM_TRY_ASSIGN(db::TableMap * map, Map());
  return db::InTransaction(*map, [&](db::Transaction& tx) -> Status { return write(tx); });
}

}  // namespace

// Parts are joined without escaping. The value ToCookie supplies is hexadecimal, so it cannot
// contain the ';' that separates attributes.
std::string SessionCookie::HeaderValue() const {
  std::string out = name + "=" + value;
  if (!path.empty()) out += "; Path=" + path;
  if (expires) out += "; Expires=" + expires->HttpDate();
  if (http_only) out += "; HttpOnly";
  if (secure) out += "; Secure";
  if (!same_site.empty()) out += "; SameSite=" + same_site;
  return out;
}

const db::RecordDesc& Session::Describe() {
  // Built on the first call and shared afterwards. User and clock_ are not listed, so they are not
  // columns.
  static const auto desc = db::RecordDesc::Of<Session>(
      "Session", {
                     PM_FIELD(Session, SessionId).Column("session_id").NoJson().Secret(),
                     PM_FIELD(Session, ExpirationDate).Column("expiration_date").NoJson(),
                     PM_FIELD(Session, UserId).Column("user_id").NoJson(),
                 });
  return desc;
}

void Session::Register(db::TableMap& map) {
  // The key is the random id made by MakeSid. Save therefore finds its row by SessionId, and
  // changing the id takes the explicit UPDATE in RenewSSID.
  map.AddTable<Session>("sessions").SetKeys(false, {"session_id"});
}

Status Session::PreInsert(db::Executor&) {
  // Changes the object's own field as well as what is stored. RenewSSID writes its SQL by hand and
  // so calls UTC() itself.
  ExpirationDate = ExpirationDate.UTC();
  return {};
}

Status Session::PreUpdate(db::Executor&) {
  ExpirationDate = ExpirationDate.UTC();
  return {};
}

std::string Session::MakeSid() { return utils::RandomHex(10); }

// The expiry instant itself already counts as expired, and so does the zero time of a session
// never stored.
bool Session::IsExpired() const { return !clock_->Now().Before(ExpirationDate); }

utils::Result<Session> Session::InitSession(std::int64_t user_id, const utils::Clock& clock) {
  Session s(clock);
  s.SessionId = MakeSid();
  s.ExpirationDate = clock.Now().Add(kSessionLifetime);
  s.UserId = user_id;
  if (Status st = InOwnTransaction([&](db::Executor& tx) { return tx.Insert(s); }); !st.ok()) {
    return Logged(st.error());
  }
  return s;
}

utils::Result<Session> Session::GetSession(std::string_view session_id, std::int64_t user_id,
                                           const utils::Clock& clock) {
  if (session_id.empty()) return InitSession(user_id, clock);
  Session found(clock);
  bool resumed = false;
  // A closed database, a failed query, no matching row and an expired row all leave `resumed`
  // false. The user id from the cookie is then dropped and an anonymous session is stored instead.
  if (auto map = Map(); map.ok()) {
    resumed = (*map)
                  ->SelectOne(found, "SELECT * FROM sessions WHERE user_id=$1 AND session_id=$2",
                              user_id, db::Secret(std::string(session_id)))
                  .ok() &&
              !found.IsExpired();
  }
  if (!resumed) return InitSession(0, clock);
  found.ExpirationDate = clock.Now().Add(kSessionLifetime);
  return found;
}

Status Session::Get(db::Executor& ex, std::optional<std::string_view> cookie) {
  // A reused object must not keep the user of an earlier request.
  User.reset();
  if (!cookie) {
    SessionId = MakeSid();
    // The zero time makes ToCookie leave out the expiry date.
    ExpirationDate = utils::Time();
    UserId = 0;
    return {};
  }
  const CookieIds ids = UnmarshalCookie(*cookie);
  // An empty id must not reach GetSession, which would take it as a login. A cookie holding only
  // user_id=7 thus gets an anonymous session, not one bound to user 7.
  auto got = ids.session_id.empty() ? InitSession(0, *clock_)
                                    : GetSession(ids.session_id, ids.user_id, *clock_);
  if (!got.ok()) {
    const Error& e = got.error();
    return e.WithMessage("Cannot get session (" + e.message() + ")");
  }
  SessionId = std::move(got->SessionId);
  ExpirationDate = got->ExpirationDate;
  UserId = got->UserId;
  if (UserId == 0) return {};
  model::User user;
  // Only a missing row clears UserId. After another read error the id stays set while User is
  // empty, so test User before using it.
  if (Status s = ex.Get(user, UserId); s.ok()) {
    User = std::move(user);
  } else if (db::IsNoRow(s.error())) {
    // The user was deleted since the login: nobody is logged in any more.
    UserId = 0;
  }
  return {};
}

Session& Session::RenewSSID() {
  // The old id is kept for the WHERE clause, as the row is still stored under it.
  std::string old = std::exchange(SessionId, MakeSid());
  Status s = InOwnTransaction([&](db::Executor& tx) -> Status {
    auto n = tx.Exec(
        "UPDATE sessions SET session_id=$1, expiration_date=$2, user_id=$3 WHERE session_id=$4",
        db::Secret(SessionId), ExpirationDate.UTC(), UserId, db::Secret(old));
    if (!n.ok()) return n.error();
    return {};
  });
  if (!s.ok()) (void)Logged(s.error());
  return *this;
}

Session& Session::RefreshSession(std::int64_t user_id) {
  // This moves the row to the new id with the user id held so far; Save then finds it under that
  // new id and stores `user_id`. The two writes are separate transactions.
  RenewSSID();
  UserId = user_id;
  Save();
  return *this;
}

void Session::Save() {
  Status s = InOwnTransaction([&](db::Executor& tx) -> Status {
    // The number of updated rows is not checked, so a session without a row passes silently.
    auto n = tx.Update(*this);
    if (!n.ok()) return n.error();
    return {};
  });
  if (!s.ok()) (void)Logged(s.error());
}

SessionCookie Session::ToCookie(bool secure) const {
  SessionCookie c;
  c.name = std::string(kSessionCookieName);
  c.value = MarshalCookie(*this);
  c.path = "/";
  if (!ExpirationDate.IsZero()) c.expires = ExpirationDate;
  c.http_only = true;
  c.secure = secure;
  c.same_site = "Lax";
  return c;
}

std::string MarshalCookie(const Session& session) {
  return utils::HexEncode(
      fmt::format("session_id={}&user_id={}", session.SessionId, session.UserId));
}

CookieIds UnmarshalCookie(std::string_view value) {
  const auto text = utils::HexDecode(value);
  if (!text) return {};
  std::optional<std::string> user_id, session_id;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    // When no '&' is left, substr takes the whole remainder and the next line empties `rest`,
    // which ends the loop.
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (pair.empty()) continue;
    // Semicolons separated pairs once; a query holding one is refused.
    if (pair.find(';') != std::string_view::npos) return {};
    const auto eq = pair.find('=');
    auto key = utils::PercentDecode(pair.substr(0, eq), true);
    auto val = utils::PercentDecode(eq == std::string_view::npos ? "" : pair.substr(eq + 1), true);
    if (!key.ok() || !val.ok()) return {};
    // The first value of a key wins; repeated and unknown keys are ignored.
    if (*key == "user_id" && !user_id)
      user_id = std::move(*val);
    else if (*key == "session_id" && !session_id)
      session_id = std::move(*val);
  }
  if (!user_id) return {};
  CookieIds ids;
  const char* begin = user_id->data();
  const char* end = begin + user_id->size();
  // from_chars accepts '-' but not '+', so a leading plus is skipped by hand. "+-7" is refused
  // here, since the rest would otherwise parse as -7.
  if (begin != end && *begin == '+') {
    ++begin;
    if (begin != end && *begin == '-') return {};
  }
  auto [p, ec] = std::from_chars(begin, end, ids.user_id);
  // Refuses an empty number, an overflow and trailing text: "7x" stops with p before end.
  // Returning {} instead of `ids` keeps a partly read number from getting out.
  if (begin == end || ec != std::errc() || p != end) return {};
  ids.session_id = session_id.value_or("");
  return ids;
}

}  // namespace pm::model
