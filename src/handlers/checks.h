// The access checks wrapped around endpoints by the route table. Each one
// answers its refusal as a plain-text Result and then does not call the
// inner handler. "Logged in": the session's UserId is not 0. A right pair
// (target, action) is granted when model::User::RightAllowed, asked on the
// process-wide table map (committed rights only), says so.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "handlers/context.h"

namespace pm::handlers {

inline constexpr std::string_view kAlreadyLoggedIn = "Vous êtes déja connecté";
inline constexpr std::string_view kLoginRequired = "Authentification requise";
inline constexpr std::string_view kForbidden = "Autorisation refusée";

// Thrown while the routes are built for a malformed check (an odd list of
// texts): "Params unconsistant". GetRouter turns it into its error.
struct RouteBuildError : std::logic_error {
  using std::logic_error::logic_error;
};

// Logged in: 400 "Vous êtes déja connecté".
Handler OnlyAnonymous(Handler next);
// Not logged in: 401 "Authentification requise".
Handler LoginRequired(Handler next);
// The path variable "id" not a decimal 64-bit integer: 500 with the
// parser's text; not logged in: 401; "id" the session's own user: passes;
// no loaded user: 401; (administration, access) not granted: 403.
Handler AdminOrCurrentUser(Handler next);
// Texts read as (target, action) pairs. Not logged in or no loaded user:
// 401; the first pair not granted: 403 "Autorisation refusée".
Middleware HasRight(std::vector<std::string> pairs);
// Every pair is asked; none granted: 403.
Middleware HasAnyRight(std::vector<std::string> pairs);

}  // namespace pm::handlers
