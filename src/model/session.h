// Sessions: a random session id carried by the browser in the cookie
// "pmid", stored in the table `sessions` with its expiry and user.
//
// A cookie resumes a session only when its session id and user id both
// match a stored, unexpired row; the user then comes from that row. Every
// other cookie gets a new stored anonymous session, and a request without
// the cookie an anonymous one that is not stored. Only a login (GetSession
// with an empty id) makes a session bound to a user.
//
// Every stored change runs in a short transaction of its own on the
// process-wide table map, never in the request's transaction. The clock is
// the one given at construction; it decides expiry and the new expiries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "db/field.h"
#include "db/table_map.h"
#include "model/user.h"
#include "utils/result.h"
#include "utils/time.h"

namespace pm::model {

inline constexpr std::string_view kSessionCookieName = "pmid";

// A session lives this long from its last request.
inline constexpr utils::Duration kSessionLifetime = std::chrono::minutes(30);

// The cookie the answer sets.
struct SessionCookie {
  std::string name;
  std::string value;
  std::string path;
  std::optional<utils::Time> expires;  // none: a cookie without expiry date
  bool http_only = true;
  bool secure = false;
  std::string same_site;

  // The Set-Cookie header value: "pmid=<value>; Path=/; Expires=<date GMT>;
  // HttpOnly; Secure; SameSite=Lax", the expiry and Secure when they apply.
  std::string HeaderValue() const;
};

class Session {
 public:
  explicit Session(const utils::Clock& clock = utils::SystemClock::Instance()) : clock_(&clock) {}

  std::string SessionId;
  utils::Time ExpirationDate;  // the zero time for a session never stored
  std::int64_t UserId = 0;     // 0: anonymous
  // The session's user as Get loaded it (groups and rights included).
  std::optional<model::User> User;

  static const db::RecordDesc& Describe();
  static void Register(db::TableMap& map);

  utils::Status PreInsert(db::Executor& ex);
  utils::Status PreUpdate(db::Executor& ex);

  // Loads the request's session from the value of its first "pmid" cookie
  // (none: the request has no such cookie). The user is read with `ex`; a
  // user that no longer exists leaves the session anonymous. Fails only
  // when a fresh session cannot be stored: "Cannot get session (<cause>)".
  utils::Status Get(db::Executor& ex, std::optional<std::string_view> cookie);

  // With an empty id, stores and returns a new session of `user_id` (the
  // login). Otherwise resumes the stored, unexpired session matching both
  // values, its expiry moved to now plus the lifetime (stored by Save), or
  // stores a fresh anonymous one.
  static utils::Result<Session> GetSession(
      std::string_view session_id, std::int64_t user_id,
      const utils::Clock& clock = utils::SystemClock::Instance());

  // Gives the session a new id and the user id, moving its stored row, so
  // that the old id stops existing (the logout passes 0). The loaded user
  // stays attached. Failures are only logged.
  Session& RefreshSession(std::int64_t user_id);

  // Stores the expiry and the user of the session's row; a session without
  // a row stores nothing. Failures are only logged.
  void Save();

  bool IsExpired() const;

  // "pmid", path "/", expiring with the session, HttpOnly, SameSite=Lax,
  // and Secure when the console is served over HTTPS.
  SessionCookie ToCookie(bool secure) const;

  const utils::Clock& clock() const { return *clock_; }

  // 20 lower-case hexadecimal digits from 10 secure random bytes.
  static std::string MakeSid();

 private:
  static utils::Result<Session> InitSession(std::int64_t user_id, const utils::Clock& clock);
  Session& RenewSSID();

  const utils::Clock* clock_;
};

// The cookie value: the lower-case hexadecimal form of
// "session_id=<id>&user_id=<user id>".
std::string MarshalCookie(const Session& session);

struct CookieIds {
  std::int64_t user_id = 0;
  std::string session_id;
};
// Reads a cookie value (hexadecimal of either case, then a URL query);
// anything unreadable gives user 0 and an empty session id.
CookieIds UnmarshalCookie(std::string_view value);

}  // namespace pm::model
