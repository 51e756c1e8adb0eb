// The router of the web server: unclean paths are redirected (301), then
// the first matching of "/static", "/assets", "/favicon.ico", the API
// groups "/api" and "/ajax" (routes in table order, one method each, then
// a catch-all 404) and last the start page. Router 404s and files skip the
// request road.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "handlers/context.h"
#include "handlers/road.h"
#include "utils/result.h"

namespace pm::handlers {

// One API route: its method, path template ("/api/sites/{id:[0-9]+}";
// "{id:[0-9\-]+}" also admits "-", "{id}" any one segment), its checks
// (outermost first) and its endpoint.
struct Route {
  std::string method;
  std::string path;
  std::vector<Middleware> access;
  Handler endpoint;
};

// The route table of the REST interface, in registration order. Throws
// RouteBuildError for a malformed check. `stub_draw` gives the numbers,
// uniform in [0, 1), of the live transfer list's sample rows (STUB_Q37);
// by default a pseudo-random generator per thread.
std::vector<Route> RouteTable();
std::vector<Route> RouteTable(std::function<double()> stub_draw);

// 404 "404 page not found\n", "text/plain; charset=utf-8".
Response NotFound();

// The path in clean form: one leading "/", no repeated "/", no "." or ".."
// segments; a trailing "/" kept.
std::string CleanPath(std::string_view path);

// `path` with what a URL path cannot hold as it stands percent-encoded
// (so that a "Location" such as "/\x.example" cannot read as "//x.example").
std::string EscapePath(std::string_view path);

class Router {
 public:
  // Builds the routes with `table` (RouteTable() by default). `env` must
  // outlive the router. Fails with "Params unconsistant" for a malformed
  // check.
  static utils::Result<std::unique_ptr<Router>> Build(const Env& env);
  static utils::Result<std::unique_ptr<Router>> Build(const Env& env, std::vector<Route> table);

  // Answers one request. `request.path` is the decoded path.
  Response Serve(Request& request) const;

 private:
  struct Segment {
    enum Kind { kLiteral, kDigits, kDigitsDash, kAny } kind;
    std::string text;  // the literal, or the variable's name
  };
  struct Compiled {
    std::string method;
    std::vector<Segment> segments;
    RouteHandler handler;
  };
  explicit Router(const Env& env) : env_(&env) {}
  static std::vector<Segment> Compile(std::string_view path);
  static bool Match(const std::vector<Segment>& segments, std::string_view path,
                    std::map<std::string, std::string>& vars);
  Response ServeGroup(const std::vector<Compiled>& group, Request& request) const;

  [[maybe_unused]] const Env* env_;
  std::vector<Compiled> api_;
  std::vector<Compiled> ajax_;
  RouteHandler index_;
};

// The router of the process (GetRouter of the web server).
inline utils::Result<std::unique_ptr<Router>> GetRouter(const Env& env) {
  return Router::Build(env);
}

}  // namespace pm::handlers
