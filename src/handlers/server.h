// The web server of the `server` command: one HTTP or HTTPS listener on a
// thread of its own, one thread per connection (keep-alive), every request
// answered by the router.
//
// HTTPS only when both TlsKey and TlsCert are set (PEM files, TLS 1.2 at
// least). Limits: 30 s to read a request's header (and the TLS handshake),
// 120 s idle between requests and to read a body, bodies of 10 MiB (413
// beyond).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "conf/config.h"
#include "handlers/context.h"
#include "handlers/router.h"
#include "utils/result.h"
#include "utils/wait_group.h"

namespace pm::handlers {

struct ServerLimits {
  std::chrono::milliseconds header_read{std::chrono::seconds(30)};
  std::chrono::milliseconds idle{std::chrono::seconds(120)};
  std::size_t max_body = 10 * 1024 * 1024;
  // Requests inside the request road at once (Env::road_slots), so that
  // the database connections stay under PostgreSQL's default 100.
  int road_slots = 24;
};

class AppServer {
 public:
  // Builds the router over `env`, starts listening on a thread of its own
  // at config.ServerConf.Addr() and logs INFO "Starting web server on
  // %s://%s/ .\n" on "server". A failure to listen (address in use, a TLS
  // key or certificate that cannot be loaded) is only logged, at ERROR on
  // "server", as is the end of the listener after Stop. Fails only when
  // the router cannot be built. The caller has counted the server into
  // `wg`; Stop counts it out.
  static utils::Result<std::unique_ptr<AppServer>> Start(const conf::GlobalConfig& config,
                                                         utils::WaitGroup& wg, Env env,
                                                         ServerLimits limits = {});
  // The same over the routes of `table` (none: RouteTable()).
  static utils::Result<std::unique_ptr<AppServer>> Start(const conf::GlobalConfig& config,
                                                         utils::WaitGroup& wg, Env env,
                                                         ServerLimits limits,
                                                         std::vector<Route> table);
  ~AppServer();

  // Logs INFO "Closing web server", shuts the listener and every open
  // connection down at once (requests in progress are not waited for) and
  // counts out of the wait group, once however often it is called.
  void Stop();

  // The bound port (0 until listening; for tests with port 0).
  int port() const;

  struct State;

 private:
  explicit AppServer(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// StartAppServer of the `server` command: the process-wide table map, the
// configuration, the system clock.
utils::Result<std::unique_ptr<AppServer>> StartAppServer(const conf::GlobalConfig& config,
                                                         utils::WaitGroup& wg);

}  // namespace pm::handlers
