// Requests served in-process through the router, for the tests of the web
// layer.
#pragma once

#include <string>

#include "handlers/context.h"
#include "handlers/router.h"

namespace pm::testing {

// A request for `target` split as the transport splits it: the path before
// the first "?" (taken as it is: tests give plain paths) and the raw query
// after it.
handlers::Request NewRequest(std::string method, const std::string& target,
                             handlers::HeaderList headers = {}, std::string body = "");

// The router's answer to `r`, with the road's after-answer work (session
// saved, "http" line) done.
handlers::Response ServeFinished(const handlers::Router& router, handlers::Request r);

}  // namespace pm::testing
