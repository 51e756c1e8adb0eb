/*
 * Compiles the route table into lists of segments and sends each request to its handler. Build
 * sorts the routes into an /api and an /ajax group and wraps each endpoint in AppHandler; an
 * unusable route makes Build return an error instead of a router. Serve first redirects a path
 * that is not in its clean form, so the prefix tests and Match only see clean ones. Static files
 * come next, then the two groups, and the start page takes what is left.
 */
#include "handlers/router.h"

#include "handlers/checks.h"
#include "handlers/index.h"
#include "handlers/static_files.h"
#include "utils/url.h"

namespace pm::handlers {

Response NotFound() {
  Response r;
  r.status = 404;
  r.headers = {{"Content-Type", "text/plain; charset=utf-8"},
               {"X-Content-Type-Options", "nosniff"}};
  r.body = "404 page not found\n";
  return r;
}

std::string CleanPath(std::string_view p) {
  if (p.empty()) return "/";
  // ".." drops the part before it and is ignored at the root; empty parts and "." are skipped.
  // "/a/./b//../c/" keeps a, drops b, adds c and gives "/a/c/".
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i <= p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view part = p.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  if (out.empty()) return "/";
  // The closing slash is kept, so paths with and without it stay different.
  if (p.back() == '/') out += '/';
  return out;
}

std::string EscapePath(std::string_view path) {
  return utils::PercentEncode(path, utils::kPathChars);
}

std::vector<Router::Segment> Router::Compile(std::string_view path) {
  std::vector<Segment> out;
  std::size_t i = 1;
  // The test includes the end of the path, so a closing slash gives a last empty literal:
  // "/api/x/" becomes "api", "x" and "".
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part.starts_with("{") && part.ends_with("}")) {
      std::string_view inner = part.substr(1, part.size() - 2);
      const auto colon = inner.find(':');
      std::string name(inner.substr(0, colon));
      std::string_view pattern = colon == std::string_view::npos ? "" : inner.substr(colon + 1);
      // The pattern is compared as text and not run as a regular expression, so a new one needs
      // its own kind here and a case in Match. The exception is caught in Build.
      Segment::Kind kind =
          pattern.empty()       ? Segment::kAny
          : pattern == "[0-9]+" ? Segment::kDigits
          : pattern == "[0-9\\-]+"
              ? Segment::kDigitsDash
              : throw RouteBuildError("Unknown path variable " + std::string(part));
      out.push_back({kind, std::move(name)});
    } else {
      out.push_back({Segment::kLiteral, std::string(part)});
    }
    i = j + 1;
  }
  return out;
}

bool Router::Match(const std::vector<Segment>& segments, std::string_view path,
                   std::map<std::string, std::string>& vars) {
  if (path.empty() || path.front() != '/') return false;
  std::size_t i = 1;
  for (std::size_t k = 0; k < segments.size(); ++k) {
    // The path has run out while segments remain.
    if (i > path.size()) return false;
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    const Segment& s = segments[k];
    switch (s.kind) {
      case Segment::kLiteral:
        if (part != s.text) return false;
        break;
      case Segment::kDigits:
      case Segment::kDigitsDash:
        if (part.empty()) return false;
        for (char ch : part) {
          if (!(ch >= '0' && ch <= '9') && !(s.kind == Segment::kDigitsDash && ch == '-'))
            return false;
        }
        // May be filled even when a later segment fails, so the caller has to pass a fresh map for
        // each route.
        vars[s.text] = std::string(part);
        break;
      case Segment::kAny:
        if (part.empty()) return false;
        vars[s.text] = std::string(part);
        break;
    }
    i = j + 1;
  }
  // True only if the last segment reached the end of the path. For "/api/a", 6 long, i ends at 7;
  // with "/b" added, i is still 7 but 9 is needed.
  return i == path.size() + 1;
}

utils::Result<std::unique_ptr<Router>> Router::Build(const Env& env) {
  try {
    // The table is made inside the try, so a RouteBuildError thrown while making it is returned as
    // an error too.
    return Build(env, RouteTable());
  } catch (const RouteBuildError& e) {
    return utils::Error(e.what());
  }
}

utils::Result<std::unique_ptr<Router>> Router::Build(const Env& env, std::vector<Route> table) {
  std::unique_ptr<Router> router(new Router(env));
  try {
    for (Route& route : table) {
      Compiled c{route.method, Compile(route.path),
                 AppHandler(env, std::move(route.endpoint), std::move(route.access))};
      if (route.path.starts_with("/api")) {
        router->api_.push_back(std::move(c));
      } else if (route.path.starts_with("/ajax")) {
        router->ajax_.push_back(std::move(c));
      } else {
        return utils::Error("Route outside /api and /ajax: " + route.path);
      }
    }
  } catch (const RouteBuildError& e) {
    return utils::Error(e.what());
  }
  // The start page gets the same road but no middlewares.
  router->index_ = AppHandler(env, index);
  return router;
}

Response Router::ServeGroup(const std::vector<Compiled>& group, Request& request) const {
  for (const Compiled& route : group) {
    // The first route in table order that fits wins. A path that exists only for another method
    // ends as 404.
    if (route.method != request.method) continue;
    std::map<std::string, std::string> vars;
    if (Match(route.segments, request.path, vars)) return route.handler(request, std::move(vars));
  }
  return NotFound();
}

Response Router::Serve(Request& request) const {
  const std::string& path = request.path;
  // The query is carried over unchanged, while the cleaned path is escaped again for the header.
  if (std::string clean = CleanPath(path); clean != path) {
    Response r;
    r.status = 301;
    std::string location = EscapePath(clean);
    if (!request.raw_query.empty()) location += "?" + request.raw_query;
    r.headers.emplace_back("Location", std::move(location));
    return r;
  }
  // Cuts off "/static", 7 characters: "/static/app.js" is served as "/app.js". Paths under /assets
  // keep their prefix.
  if (path.starts_with("/static")) return ServeStatic(request, std::string_view(path).substr(7));
  if (path.starts_with("/assets")) return ServeStatic(request, path);
  if (path == "/favicon.ico") return ServeFavicon(request);
  if (path.starts_with("/api")) {
    // "/api" alone or "/apix" falls through to the start page, while an unknown path below "/api/"
    // gets 404. The same holds for /ajax.
    if (path.starts_with("/api/")) return ServeGroup(api_, request);
  } else if (path.starts_with("/ajax")) {
    if (path.starts_with("/ajax/")) return ServeGroup(ajax_, request);
  }
  return index_(request, {});
}

}  // namespace pm::handlers
