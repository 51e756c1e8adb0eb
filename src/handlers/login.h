// Login and logout: local accounts checked against their bcrypt hash,
// every other login against the LDAP sources (a first directory login
// makes the user). Each attempt and each logout leaves an audit entry;
// refusals are kept in transactions of their own.
#pragma once

#include <string>
#include <string_view>

#include "handlers/context.h"

namespace pm::handlers {

Result authenticate(Context& c);
Result logout(Context& c);

// The request URI as the "http" log line writes it: the value of every
// query parameter named "password" as "***".
std::string MaskPasswordInTarget(std::string_view target);

}  // namespace pm::handlers
