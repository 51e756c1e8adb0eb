/*
 * Signs users in and out, and masks passwords in logged request targets. authenticate looks the
 * login up and branches on the user's Source: 0 goes to the stored hash, any other value to the
 * directories, and both paths end in startSession, a 401 or an internal error. Refusals go through
 * addRefusal into a separate transaction, while a successful login is traced in the request's
 * transaction. checkOutsideRoad replaces that request transaction midway, so no reference to the
 * old one may be kept across the call.
 */
#include "handlers/login.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "handlers/checks.h"
#include "handlers/directory.h"
#include "model/ldap.h"
#include "model/trace.h"
#include "model/user.h"
#include "utils/url.h"

namespace pm::handlers {
namespace {

using model::AuditAction;
using model::AuditTarget;

constexpr std::string_view kRefusalDetails = "Échec de Connection";

// A bcrypt check holds one core for its whole cost (about 70 ms). Logins
// that pour in wait for one of a quarter of the cores instead of taking
// every core from the other requests.
class HashSlots {
 public:
  static HashSlots& Instance() {
    // hardware_concurrency() may return 0, and fewer than 4 cores divide down to 0. The lower
    // bound of 1 keeps the wait in Check from blocking forever. 16 cores give 4 slots.
    static HashSlots slots(std::max(1u, std::thread::hardware_concurrency() / 4));
    return slots;
  }
  // The mutex covers only the counter, never the hashing itself, or the checks would run one at a
  // time. One finished check frees one slot, so waking one waiter is enough.
  bool Check(const model::User& user, std::string_view clear) {
    {
      std::unique_lock lock(mu_);
      free_.wait(lock, [this] { return running_ < limit_; });
      ++running_;
    }
    const bool ok = user.CheckPassword(clear);
    {
      std::lock_guard lock(mu_);
      --running_;
    }
    free_.notify_one();
    return ok;
  }

 private:
  // A mutex and a condition variable: libstdc++ 12's counting_semaphore can
  // miss a wake-up under contention.
  explicit HashSlots(unsigned limit) : limit_(limit) {}
  std::mutex mu_;
  std::condition_variable free_;
  unsigned running_ = 0;
  const unsigned limit_;
};

// An unknown login comes back as an error too; the caller tells it from a real failure with
// db::IsNoRow.
utils::Result<model::User> getDBUserFromLogin(db::Executor& tx, const std::string& login) {
  model::User user;
  PM_TRY(tx.SelectOne(user, "SELECT * FROM users WHERE login=$1", login));
  return user;
}

bool checkPassword(const model::User& user, std::string_view clear) {
  return HashSlots::Instance().Check(user, clear);
}

// The user is both actor and target of the entry. The executor passed in decides whether the entry
// shares the fate of the request or stands alone.
utils::Status addAuditEntry(db::Executor& ex, const model::User& user, bool success,
                            const utils::Clock& clock) {
  model::TraceEntry entry =
      model::NewTrace(&user, AuditAction::kLogin, AuditTarget::kUser, user.Id, user.Login, clock);
  if (!success) entry.Details = std::string(kRefusalDetails);
  return ex.Insert(entry);
}

// The refusal outlives the refused request: its own transaction, committed
// at once.
utils::Status addRefusal(Context& c, const model::User& user) {
  PM_TRY_ASSIGN(auto tx, c.Db.Begin());
  // The result of the rollback is dropped so that the caller sees the insert error, which is the
  // cause.
  if (auto s = addAuditEntry(*tx, user, false, c.clock); !s.ok()) {
    (void)tx->Rollback();
    return s;
  }
  return tx->Commit();
}

// The 204 is more than a reply: authenticate takes it as the sign of success. The session is tied
// to user.Id, so a new user has to be inserted before this runs.
Result startSession(Context& c, const model::User& user) {
  auto session = model::Session::GetSession("", user.Id, c.clock);
  if (!session.ok()) return InternalError(session.error());
  c.Session = std::move(*session);
  c.log.Infof("Connection completed for user {}.", user.Login);
  return Text("", 204);
}

// The check waits for a hash slot and then holds a core for ~70 ms: it runs
// without the request's transaction (which has only read the user) and
// without its place in the road, so that a crowd of logins holds neither
// database connections nor the places of other requests. A new request
// transaction takes over afterwards.
utils::Result<bool> checkOutsideRoad(Context& c, const model::User& user,
                                     std::string_view password) {
  PM_TRY(c.tx.Rollback());
  c.tx.Reset(nullptr);
  // Release and acquire must stay paired. The early returns lie before the release or after the
  // acquire, so no path leaves the slot count off by one.
  if (c.road_slots) c.road_slots->release();
  const bool ok = checkPassword(user, password);
  // The place is taken back before Begin, so a login waiting for it does not hold a transaction
  // meanwhile. If Begin then fails, c.tx stays empty and the caller must return without using it.
  if (c.road_slots) c.road_slots->acquire();
  PM_TRY_ASSIGN(auto tx, c.Db.Begin());
  c.tx.Reset(std::move(tx));
  // The holder is reused for a transaction that is still open, so its flag has to start over.
  c.tx.IsDone = false;
  return ok;
}

Result connectFromDB(Context& c, model::User& user, std::string_view password) {
  auto matches = checkOutsideRoad(c, user, password);
  if (!matches.ok()) return InternalError(matches.error());
  // Two separate outcomes: an error means the transactions could not be switched, false means the
  // password did not match. Only the second is audited as a refusal.
  if (!*matches) {
    if (auto s = addRefusal(c, user); !s.ok()) return InternalError(s.error());
    c.log.Infof("Connection refused for user {}. Reason: No password match", user.Login);
    return Text(std::string(kLoginRequired), 401);
  }
  if (auto s = addAuditEntry(*c.tx, user, true, c.clock); !s.ok()) return InternalError(s.error());
  return startSession(c, user);
}

// The user's own source first (when it still exists), then the others by id.
utils::Result<std::vector<model::Ldap>> getLdapsConnection(Context& c, std::int64_t source_id) {
  std::vector<model::Ldap> sources;
  model::Ldap own;
  if (auto s = c.tx->Get(own, source_id); s.ok()) {
    sources.push_back(std::move(own));
  } else if (!db::IsNoRow(s.error())) {
    return s.error();
  }
  std::vector<model::Ldap> others;
  PM_TRY(c.tx->Select(others, "SELECT * FROM ldaps WHERE id != $1 ORDER BY id", source_id));
  // References only: no field of a source (its reader's password) is logged.
  std::string refs;
  for (const auto& o : others)
    refs += fmt::format("{}(*model.Ldap)({})", refs.empty() ? "" : ", ", fmt::ptr(&o));
  c.log.Debugf("SQL query returned : []*model.Ldap{{{}}}", refs);
  for (auto& o : others) sources.push_back(std::move(o));
  return sources;
}

Result connectFromLdap(Context& c, model::User& user, std::string_view password) {
  auto sources = getLdapsConnection(c, user.Source);
  if (!sources.ok()) {
    c.log.Errorf("error while listing external auth sources: {}", sources.error().message());
    return InternalError("An error occured while getting directory informations: " +
                         sources.error().message());
  }
  std::optional<model::User> found;
  // The first source that returns a user wins. A source that fails is logged and passed over, so
  // one broken directory does not block logins through the others. If none returns a user, the
  // reply is the same 401 as for a wrong local password.
  for (const model::Ldap& source : *sources) {
    auto r = GetUserFromLdap(source, user.Login, password);
    if (!r.ok()) {
      c.log.Error(r.error().message());
      continue;
    }
    if (r->has_value()) {
      found = std::move(**r);
      break;
    }
  }
  if (!found) {
    if (auto s = addRefusal(c, user); !s.ok()) return InternalError(s.error());
    c.log.Infof("Connection refused for user {}. Reason: login failed", user.Login);
    return Text(std::string(kLoginRequired), 401);
  }
  // Written before the user: on a first login it names user 0.
  found->Id = user.Id;
  if (auto s = addAuditEntry(*c.tx, *found, true, c.clock); !s.ok())
    return InternalError(s.error());
  // An existing user takes over the names and Source just found, so the next login tries that
  // source first.
  if (user.Id != 0) {
    user.Firstname = found->Firstname;
    user.Lastname = found->Lastname;
    user.Source = found->Source;
    if (auto s = c.tx->Update(user); !s.ok()) return InternalError(s.error());
  } else {
    model::User created;
    created.Login = user.Login;
    created.Firstname = found->Firstname;
    // The login is the one looked up in the database, not one reported by the directory, so the
    // next lookup finds this row.
    created.Lastname = found->Lastname;
    created.Source = found->Source;
    if (auto s = c.tx->Insert(created); !s.ok()) return InternalError(s.error());
    // user refers to the variable in authenticate, which reads the uid for its reply from it.
    user = std::move(created);
  }
  return startSession(c, user);
}

}  // namespace

Result authenticate(Context& c) {
  const std::string login = c.request.FormValue("login");
  const std::string password = c.request.FormValue("password");
  // Answered before any database or directory work is done.
  if (login.empty() || password.empty()) return Text(std::string(kLoginRequired), 401);

  auto stored = getDBUserFromLogin(*c.tx, login);
  model::User user;
  if (stored.ok()) {
    user = std::move(*stored);
  } else if (db::IsNoRow(stored.error())) {
    user.Login = login;
    // Source 0 would mean a local account, so -1 sends the unknown login to the directories. Its
    // Id stays 0, which connectFromLdap takes as a first login.
    user.Source = -1;
  } else {
    return InternalError("An error occured while fetching user from database: " +
                         stored.error().message());
  }
  Result r =
      user.Source == 0 ? connectFromDB(c, user, password) : connectFromLdap(c, user, password);
  // Anything but 204 is a finished refusal or error and goes out unchanged. The success reply is
  // replaced by one that carries the uid.
  if (r.Status != 204) return r;
  return JsonResult(Json{{"uid", user.Id}}, 200);
}

Result logout(Context& c) {
  // Id and user are copied before RefreshSession changes the session, because the audit entry
  // below still needs them.
  const std::int64_t user_id = c.Session.UserId;
  std::optional<model::User> user = c.Session.User;
  c.Session.RefreshSession(0);

  model::TraceEntry entry;
  if (user) {
    entry = model::NewTrace(&*user, AuditAction::kLogout, AuditTarget::kUser, user->Id, user->Login,
                            c.clock);
  } else {
    // The user is gone: its id, no login.
    entry =
        model::NewTrace(nullptr, AuditAction::kLogout, AuditTarget::kUser, user_id, "", c.clock);
    entry.UserId = user_id;
  }
  auto tx = c.Db.Begin();
  if (!tx.ok()) return InternalError(tx.error());
  if (auto s = (*tx)->Insert(entry); !s.ok()) {
    (void)(*tx)->Rollback();
    return InternalError(s.error());
  }
  if (auto s = (*tx)->Commit(); !s.ok()) return InternalError(s.error());
  return Text("", 204);
}

// Copies the query pair by pair and replaces only the matching values, so the rest keeps its
// original encoding. "/a?x=1&password=s#f" becomes "/a?x=1&password=***#f".
std::string MaskPasswordInTarget(std::string_view target) {
  const std::size_t q = target.find('?');
  if (q == std::string_view::npos) return std::string(target);
  std::string out(target.substr(0, q + 1));
  std::string_view query = target.substr(q + 1);
  std::string_view fragment;
  if (const std::size_t hash = query.find('#'); hash != std::string_view::npos) {
    // The fragment is cut off first, otherwise it would count as part of the last value and vanish
    // when that value is masked.
    fragment = query.substr(hash);
    query = query.substr(0, hash);
  }
  bool first = true;
  while (true) {
    const std::size_t amp = query.find('&');
    // When no '&' or '=' is found, the position is npos and substr takes everything that is left.
    const std::string_view pair = query.substr(0, amp);
    if (!first) out += '&';
    first = false;
    const std::size_t eq = pair.find('=');
    const std::string_view name = pair.substr(0, eq);
    // The name is compared in decoded form, so "p%61ssword" is masked too, but it is written out
    // as it came. A name without '=' has no value to hide.
    auto decoded = utils::PercentDecode(name, true);
    if (eq != std::string_view::npos && decoded.ok() && *decoded == "password") {
      out += name;
      out += "=***";
    } else {
      out += pair;
    }
    // Leaving only after the last pair is copied keeps a trailing '&': "a=1&" ends with an empty
    // pair and comes out unchanged.
    if (amp == std::string_view::npos) break;
    query = query.substr(amp + 1);
  }
  out += fragment;
  return out;
}

}  // namespace pm::handlers
