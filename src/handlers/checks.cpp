/*
 * Wraps endpoint handlers in access checks that either answer a refusal at once or pass the
 * Context on to the inner handler. Lists of rights are paired up when the middleware is created,
 * so an odd list throws there and not during a request. The handlers then share that one read-only
 * list.
 */
#include "handlers/checks.h"

#include <memory>
#include <utility>

namespace pm::handlers {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Result Refuse(int status, std::string_view text) { return Text(std::string(text), status); }

bool LoggedIn(const Context& c) { return c.Session.UserId != 0; }

bool Granted(Context& c, const std::pair<std::string, std::string>& pair) {
  // Dereferences Session.User, so callers must first make sure a user is loaded.
  return c.Session.User->RightAllowed(c.Db, pair.first, pair.second);
}

std::shared_ptr<const Pairs> ReadPairs(std::vector<std::string> texts) {
  // An even count also keeps texts[i + 1] in range in the loop below.
  if (texts.size() % 2 != 0) throw RouteBuildError("Params unconsistant");
  auto pairs = std::make_shared<Pairs>();
  for (std::size_t i = 0; i < texts.size(); i += 2)
    pairs->emplace_back(std::move(texts[i]), std::move(texts[i + 1]));
  return pairs;
}

}  // namespace

Handler OnlyAnonymous(Handler next) {
  return [next = std::move(next)](Context& c) {
    if (LoggedIn(c)) return Refuse(400, kAlreadyLoggedIn);
    return next(c);
  };
}

Handler LoginRequired(Handler next) {
  return [next = std::move(next)](Context& c) {
    if (!LoggedIn(c)) return Refuse(401, kLoginRequired);
    return next(c);
  };
}

Handler AdminOrCurrentUser(Handler next) {
  return [next = std::move(next)](Context& c) {
    // Parsed before the login check, so an id such as "abc" answers 500 even to an anonymous
    // caller.
    auto id = ParseInt(c.Var("id"));
    if (!id.ok()) return InternalError(id.error());
    if (!LoggedIn(c)) return Refuse(401, kLoginRequired);
    // Comes before the test of Session.User because users reaching their own id need no rights
    // lookup.
    if (*id == c.Session.UserId) return next(c);
    if (!c.Session.User) return Refuse(401, kLoginRequired);
    if (!Granted(c, {"administration", "access"})) return Refuse(403, kForbidden);
    return next(c);
  };
}

Middleware HasRight(std::vector<std::string> texts) {
  auto pairs = ReadPairs(std::move(texts));
  return [pairs](Handler next) -> Handler {
    return [pairs, next = std::move(next)](Context& c) {
      if (!LoggedIn(c) || !c.Session.User) return Refuse(401, kLoginRequired);
      // An empty list refuses nobody here beyond the login check, whereas HasAnyRight answers 403
      // for one.
      for (const auto& pair : *pairs) {
        if (!Granted(c, pair)) return Refuse(403, kForbidden);
      }
      return next(c);
    };
  };
}

Middleware HasAnyRight(std::vector<std::string> texts) {
  auto pairs = ReadPairs(std::move(texts));
  return [pairs](Handler next) -> Handler {
    return [pairs, next = std::move(next)](Context& c) {
      if (!LoggedIn(c) || !c.Session.User) return Refuse(401, kLoginRequired);
      bool any = false;
      // Granted stands left of || so that each pair is asked even after one was granted; swapping
      // the operands would short-circuit.
      for (const auto& pair : *pairs) any = Granted(c, pair) || any;
      if (!any) return Refuse(403, kForbidden);
      return next(c);
    };
  };
}

}  // namespace pm::handlers
