/*
 * Builds a request from plain strings and takes it through the router to a finished response,
 * without a socket.
 */
#include "tests/support/requests.h"

#include <utility>

namespace pm::testing {

handlers::Request NewRequest(std::string method, const std::string& target,
                             handlers::HeaderList headers, std::string body) {
  handlers::Request r;
  r.method = std::move(method);
  r.target = target;
  // Only the first "?" splits: "/a?b=1?c" gives path "/a" and query "b=1?c". Without one, substr
  // takes the whole target.
  const auto q = target.find('?');
  r.path = target.substr(0, q);
  if (q != std::string::npos) r.raw_query = target.substr(q + 1);
  r.headers = std::move(headers);
  r.body = std::move(body);
  return r;
}

handlers::Response ServeFinished(const handlers::Router& router, handlers::Request r) {
  handlers::Response out = router.Serve(r);
  out.Finish();
  return out;
}

}  // namespace pm::testing
