// The HTTP transport (the one file that sees Boost.Beast and Asio).
//
// Each connection runs on a thread of its own with an io_context of its
// own: every read and write is started asynchronously and the thread runs
// the context until it completes, a timer cancelling it at its deadline.
// The sockets stay open until their thread unregisters them, so Stop can
// shut down (shutdown(2)) every registered descriptor without racing a
// reuse of the number.
#include "handlers/server.h"

#include <fmt/format.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "db/database.h"
#include "handlers/router.h"
#include "logging/logging.h"
#include "utils/url.h"

namespace pm::handlers {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// What the server object, the listener thread and the connection threads share. `mu` guards
// `closed`, `listen_fd`, `next_id` and `connections`. The settings, `env` and `router` are filled
// in before the listener starts and only read afterwards; `tls` is set by the listener before it
// accepts anything, so connection threads read it without a lock. `router` keeps a pointer to
// `env`, so both must live and die together here.
struct AppServer::State : std::enable_shared_from_this<AppServer::State> {
  const conf::GlobalConfig* config = nullptr;
  utils::WaitGroup* wg = nullptr;
  Env env;
  ServerLimits limits;
  std::unique_ptr<Router> router;
  bool https = false;
  std::string addr;
  std::shared_ptr<ssl::context> tls;

  std::mutex mu;
  // Goes from false to true once and never back; from then on no descriptor can be registered.
  bool closed = false;
  int listen_fd = -1;
  std::uint64_t next_id = 0;
  std::map<std::uint64_t, int> connections;  // open connections' descriptors
  // Stays 0 until the listener is listening; atomic because port() may read it from another thread
  // meanwhile.
  std::atomic<int> port{0};
  std::once_flag stopped;
  std::thread listener;

  logging::Logger& log() const { return logging::GetLogger("server"); }

  // Registers a descriptor; nullopt when the server is closed.
  std::optional<std::uint64_t> Register(int fd) {
    std::lock_guard lock(mu);
    if (closed) return std::nullopt;
    // The key is a running number, not the descriptor: the system reuses descriptors, while an id
    // names one connection for the life of the server.
    connections[++next_id] = fd;
    return next_id;
  }
  void Unregister(std::uint64_t id) {
    std::lock_guard lock(mu);
    connections.erase(id);
  }
  // Closed: the listener and every connection shut down at once.
  void Shutdown() {
    std::lock_guard lock(mu);
    closed = true;
    // shutdown(2) wakes the thread blocked on the socket but leaves the descriptor open. Closing
    // stays the job of the owning thread, which would otherwise close a number that may already
    // belong to someone else.
    if (listen_fd >= 0) ::shutdown(listen_fd, SHUT_RDWR);
    for (const auto& [id, fd] : connections) ::shutdown(fd, SHUT_RDWR);
  }
};

namespace {

// 1,048,576 bytes for the request line and headers together, in place of the parser's much smaller
// default.
constexpr std::size_t kMaxHeaderBytes = 1 << 20;

// Runs one asynchronous operation on the connection's own context until it
// completes or `timeout` passes (the socket's operations are then
// cancelled and the result is beast's timeout error).
template <class Op>
std::pair<error_code, std::size_t> RunOp(asio::io_context& ioc, tcp::socket& socket,
                                         std::chrono::milliseconds timeout, Op&& op) {
  error_code result;
  std::size_t bytes = 0;
  bool timed_out = false;
  asio::steady_timer timer(ioc);
  timer.expires_after(timeout);
  // The timer's handler also runs when the timer is cancelled, then with an error, and must not
  // touch the socket in that case.
  timer.async_wait([&](const error_code& ec) {
    if (ec) return;
    timed_out = true;
    error_code ignored;
    socket.cancel(ignored);
  });
  // The completion handler takes an error code and perhaps a byte count: reads and writes pass
  // one, a TLS handshake does not, and `bytes` then stays 0. Cancelling the timer lets run()
  // return at once instead of at the deadline.
  op([&](const error_code& ec, auto... n) {
    result = ec;
    if constexpr (sizeof...(n) == 1) bytes = (n, ...);
    timer.cancel();
  });
  // A context that has run out of work stays stopped, and run() would return immediately;
  // restart() makes it usable for the next operation. run() comes back only when both handlers are
  // done, so their references to the locals here stay valid.
  ioc.restart();
  ioc.run();
  // The cancelled operation reports "aborted"; callers are to see a timeout instead.
  if (timed_out) result = beast::error::timeout;
  return {result, bytes};
}

// What the transport answers by itself (unreadable request, body too large).
http::response<http::string_body> PlainAnswer(int status, std::string body) {
  http::response<http::string_body> res;
  res.version(11);
  res.result(static_cast<unsigned>(status));
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set(http::field::connection, "close");
  res.body() = std::move(body);
  // Sets Content-Length from the body, so it has to come after the body is in place.
  res.prepare_payload();
  return res;
}

// The request target split at its first "?", the path percent-decoded; an
// absolute URI keeps only its path. False when the path cannot be read.
bool SplitTarget(std::string_view target, Request& r) {
  if (!target.starts_with("/")) {
    std::size_t scheme = target.find("://");
    if (scheme == std::string_view::npos) return false;
    const std::size_t slash = target.find_first_of("/?", scheme + 3);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    if (target.starts_with("?")) return false;
  }
  const std::size_t q = target.find('?');
  // The split comes before the decoding, so an encoded "%3F" stays part of the path and does not
  // start the query. Without a "?", `q` is npos and substr takes the whole target. The query is
  // passed on undecoded.
  auto path = utils::PercentDecode(target.substr(0, q));
  if (!path.ok()) return false;
  r.path = std::move(*path);
  r.raw_query = q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));
  return true;
}

// Serves the requests of one connection in turn, over a plain socket or a TLS stream. `stream_`
// carries the data, while `socket_` is the TCP socket beneath it, needed to cancel operations at a
// deadline and to read the peer's address. `buffer_` outlives the single request, because a read
// may already bring in the start of the next one.
template <class Stream>
class Connection {
 public:
  Connection(AppServer::State& s, asio::io_context& ioc, tcp::socket& socket, Stream& stream)
      : s_(s), ioc_(ioc), socket_(socket), stream_(stream) {}

  void Run() {
    bool first = true;
    for (;;) {
      // The wait is skipped for the first request, whose header deadline starts at once, and when
      // bytes of a further request are already buffered: waiting for more could then stall on a
      // client that has sent everything.
      if (!first && buffer_.size() == 0) {
        // Idle between requests until the next one starts.
        auto [ec, n] =
            Do(s_.limits.idle, [&](auto h) { stream_.async_read_some(buffer_.prepare(4096), h); });
        if (ec) return;
        buffer_.commit(n);
      }
      first = false;
      if (!ServeOne()) return;
    }
  }

 private:
  template <class Op>
  std::pair<error_code, std::size_t> Do(std::chrono::milliseconds timeout, Op&& op) {
    return RunOp(ioc_, socket_, timeout, std::forward<Op>(op));
  }

  void Answer(http::response<http::string_body> res) {
    (void)Do(s_.limits.idle, [&](auto h) { http::async_write(stream_, res, h); });
  }

  template <class Message>
  void SetStatusLine(Message& res, const Response& out, unsigned version) {
    // Also used for chunked answers, where the header goes out before the length of the body is
    // known.
    res.version(version);
    res.result(static_cast<unsigned>(out.status));
    // The library has no reason phrase for codes it does not know; 299, for instance, is sent as
    // "status code 299".
    if (http::obsolete_reason(static_cast<http::status>(out.status)) == "<unknown-status>") {
      res.reason(fmt::format("status code {}", out.status));
    }
    // insert() adds a field next to one of the same name, so several Set-Cookie headers all reach
    // the client; set() would keep only the last.
    for (const auto& [name, value] : out.headers) res.insert(name, value);
  }

  // Sends a stream body in chunks as it is read: `out.body` first, then
  // the pieces of `out.rest`. A read error after the header closes the
  // connection without the final chunk, so the client sees a cut answer
  // rather than a whole one. False when the connection ends.
  bool SendChunked(Response& out, unsigned version, bool keep_alive, bool head,
                   const std::string& path) {
    http::response<http::empty_body> res;
    SetStatusLine(res, out, version);
    res.keep_alive(keep_alive);
    res.chunked(true);
    // The body type is empty because the serializer is used for the header alone; the chunks are
    // framed and written by hand below.
    http::response_serializer<http::empty_body> sr{res};
    bool sent =
        !Do(s_.limits.idle, [&](auto h) { http::async_write_header(stream_, sr, h); }).first;
    if (sent && !head) {
      std::string piece = std::move(out.body);
      std::vector<char> buffer(64 * 1024);
      for (;;) {
        // An empty chunk is the end mark of chunked coding, so an empty `out.body` must not be
        // written as one.
        if (!piece.empty()) {
          // `chunk` refers to the memory of `piece`, which therefore stays untouched until the
          // write has completed.
          const auto chunk = http::make_chunk(asio::buffer(piece));
          if (Do(s_.limits.idle, [&](auto h) { asio::async_write(stream_, chunk, h); }).first) {
            sent = false;
            break;
          }
        }
        auto n = out.rest->Read(buffer);
        if (!n.ok()) {
          s_.log().Errorf("'{}' cut after the first bytes: {}", path, n.error().message());
          sent = false;
          break;
        }
        // A read of 0 bytes is the end of the stream, and the only way out of the loop that leaves
        // `sent` true and so leads to the final chunk.
        if (*n == 0) break;
        piece.assign(buffer.data(), *n);
      }
      if (sent) {
        const auto last = http::make_chunk_last();
        sent = !Do(s_.limits.idle, [&](auto h) { asio::async_write(stream_, last, h); }).first;
      }
    }
    // Reached after a failed read or write and for HEAD as well, so the stream is closed and the
    // response finished however the sending went.
    out.rest->Close();
    out.Finish();
    // After a cut answer the client cannot tell where the next one would begin, so the connection
    // must not be reused.
    return sent && keep_alive;
  }

  // Reads and answers one request; false when the connection ends.
  bool ServeOne() {
    // A parser handles one message only, so each request gets a new one; bytes read beyond that
    // message wait in `buffer_`.
    http::request_parser<http::string_body> parser;
    parser.header_limit(kMaxHeaderBytes);
    parser.body_limit(s_.limits.max_body);
    auto [ec, n] = Do(s_.limits.header_read,
                      [&](auto h) { http::async_read_header(stream_, buffer_, parser, h); });
    (void)n;
    // Found already at the header when the announced Content-Length exceeds the limit, before any
    // of the body is read.
    if (ec == http::error::body_limit) {
      Answer(PlainAnswer(413, "413 Request Entity Too Large"));
      return false;
    }
    if (ec) {
      // Beast's HTTP errors share one category, and `bad_target` merely serves to name it. Only
      // malformed requests get an answer: a timeout or socket error belongs to another category,
      // and the two excluded codes mean that the peer has stopped sending.
      if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
          ec != http::error::end_of_stream && ec != http::error::partial_message) {
        Answer(PlainAnswer(400, "400 Bad Request"));
      }
      return false;
    }
    auto& req = parser.get();
    if (!parser.is_done()) {
      // Such a client holds its body back until it is told to go on; without this interim answer
      // both sides would wait.
      if (beast::iequals(req[http::field::expect], "100-continue")) {
        http::response<http::empty_body> go_on{http::status::continue_, 11};
        auto [wec, wn] = Do(s_.limits.idle, [&](auto h) { http::async_write(stream_, go_on, h); });
        (void)wn;
        if (wec) return false;
      }
      // One deadline covers the whole rest of the body, not each piece of it.
      auto [bec, bn] =
          Do(s_.limits.idle, [&](auto h) { http::async_read(stream_, buffer_, parser, h); });
      (void)bn;
      // A chunked body announces no length, so its size shows only while it is being read.
      if (bec == http::error::body_limit) {
        Answer(PlainAnswer(413, "413 Request Entity Too Large"));
        return false;
      }
      if (bec) return false;
    }

    Request r;
    r.method = std::string(req.method_string());
    r.target = std::string(req.target());
    // `r.target` is passed as a view into the same request; that works because SplitTarget changes
    // only the path and the query.
    if (!SplitTarget(r.target, r)) {
      Answer(PlainAnswer(400, "400 Bad Request"));
      return false;
    }
    for (const auto& field : req)
      r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    r.body = std::move(req.body());
    r.https = s_.https;
    r.streams = true;
    error_code ignored;
    // The peer may be gone already; the address is then left unset and the request is served all
    // the same.
    const auto peer = socket_.remote_endpoint(ignored);
    if (!ignored) r.remote_addr = fmt::format("{}:{}", peer.address().to_string(), peer.port());
    const bool keep_alive = req.keep_alive();
    const bool head = req.method() == http::verb::head;

    Response out = s_.router->Serve(r);
    // With a stream in `rest` the length is unknown, so the answer is sent in chunks; otherwise
    // the body is complete and goes out with a Content-Length.
    if (out.rest) return SendChunked(out, req.version(), keep_alive, head, r.path);

    http::response<http::string_body> res;
    res.version(req.version());
    res.result(static_cast<unsigned>(out.status));
    if (http::obsolete_reason(static_cast<http::status>(out.status)) == "<unknown-status>") {
      res.reason(fmt::format("status code {}", out.status));
    }
    for (const auto& [name, value] : out.headers) res.insert(name, value);
    res.body() = std::move(out.body);
    res.keep_alive(keep_alive);
    // Runs for HEAD too, so its header states the length of the body that a GET would have
    // received.
    res.prepare_payload();
    error_code wec;
    if (head) {
      http::response_serializer<http::string_body> sr{res};
      wec = Do(s_.limits.idle, [&](auto h) { http::async_write_header(stream_, sr, h); }).first;
    } else {
      wec = Do(s_.limits.idle, [&](auto h) { http::async_write(stream_, res, h); }).first;
    }
    out.Finish();
    return !wec && keep_alive;
  }

  AppServer::State& s_;
  asio::io_context& ioc_;
  tcp::socket& socket_;
  Stream& stream_;
  beast::flat_buffer buffer_;
};

// Owns `fd` from the start. Until the socket has taken it over, each early return closes it by
// hand.
void ServeConnection(const std::shared_ptr<AppServer::State>& s, int fd, bool v6) {
  const auto id = s->Register(fd);
  if (!id) {
    ::close(fd);
    return;
  }
  {
    // Declared before the socket, so that it is destroyed after it. The hint 1 says that a single
    // thread runs this context.
    asio::io_context ioc(1);
    error_code ec;
    tcp::socket socket(ioc);
    socket.assign(v6 ? tcp::v6() : tcp::v4(), fd, ec);
    if (ec) {
      s->Unregister(*id);
      ::close(fd);
      return;
    }
    try {
      if (s->tls) {
        // The TLS layer only borrows the socket, so closing it below works the same with and
        // without TLS. The handshake falls under the header deadline; if it fails, no request is
        // read.
        ssl::stream<tcp::socket&> stream(socket, *s->tls);
        auto [hec, n] = RunOp(ioc, socket, s->limits.header_read,
                              [&](auto h) { stream.async_handshake(ssl::stream_base::server, h); });
        (void)n;
        if (!hec) Connection<ssl::stream<tcp::socket&>>(*s, ioc, socket, stream).Run();
      } else {
        Connection<tcp::socket>(*s, ioc, socket, socket).Run();
      }
    } catch (const std::exception& e) {
      s->log().Errorf("Connection failed: {}", e.what());
    }
    // Unregistered before the close: in the reverse order Shutdown could hit a descriptor number
    // that the system has just given to another connection.
    s->Unregister(*id);
    socket.close(ec);
  }
}

// Resolves the listen address (a name or an IP literal) and its port.
utils::Result<tcp::endpoint> Endpoint(asio::io_context& ioc, const conf::ServerConf& conf) {
  // An empty address means the loopback interface, not every interface, and a port of 0 means 80
  // rather than a port chosen by the system.
  const std::string host = conf.Address.empty() ? "127.0.0.1" : conf.Address;
  const std::string port = std::to_string(conf.Port == 0 ? 80 : conf.Port);
  tcp::resolver resolver(ioc);
  error_code ec;
  auto results =
      resolver.resolve(host, port, tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec || results.empty())
    return utils::Error(fmt::format("lookup {}: {}", host, ec ? ec.message() : "no address"));
  // Only the first address is used: a name with both an IPv4 and an IPv6 address is served on
  // whichever the resolver lists first.
  return results.begin()->endpoint();
}

// Runs on the listener thread. Start has returned by then or soon will, so a bad certificate, an
// unknown host or a busy port shows up in the log only and ends this thread.
void Listen(AppServer::State& state) {
  AppServer::State* s = &state;
  auto& log = s->log();
  const std::string prefix = fmt::format("listen tcp {}: ", s->addr);
  if (s->https) {
    auto ctx = std::make_shared<ssl::context>(ssl::context::tls_server);
    ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                     ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
    error_code ec;
    ctx->use_certificate_chain_file(s->config->ServerConf.TlsCert, ec);
    if (ec) {
      log.Errorf("Cannot load the TLS certificate {}: {}", s->config->ServerConf.TlsCert,
                 ec.message());
      return;
    }
    ctx->use_private_key_file(s->config->ServerConf.TlsKey, ssl::context::pem, ec);
    if (ec) {
      log.Errorf("Cannot load the TLS key {}: {}", s->config->ServerConf.TlsKey, ec.message());
      return;
    }
    s->tls = std::move(ctx);
  }
  asio::io_context ioc(1);
  auto endpoint = Endpoint(ioc, s->config->ServerConf);
  if (!endpoint.ok()) {
    log.Error(prefix + endpoint.error().message());
    return;
  }
  tcp::acceptor acceptor(ioc);
  error_code ec;
  acceptor.open(endpoint->protocol(), ec);
  // Lets a restarted server bind its port while connections of the previous run still linger in
  // TIME_WAIT.
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(*endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    log.Error(prefix + ec.message());
    return;
  }
  {
    std::lock_guard lock(s->mu);
    // Check and registration share one lock: either the stop came first and is seen here, or
    // Shutdown finds `listen_fd` and wakes the accept below.
    if (s->closed) {
      log.Error("http: Server closed");
      return;
    }
    s->listen_fd = acceptor.native_handle();
  }
  s->port = acceptor.local_endpoint().port();
  const bool v6 = endpoint->protocol() == tcp::v6();
  for (;;) {
    tcp::socket socket(ioc);
    acceptor.accept(socket, ec);
    // An accept error is the normal end once the server is closed. A shortage of descriptors or
    // memory, or a client that gave up early, passes, so the loop goes on after 5 ms rather than
    // spinning. Other errors end the listener.
    if (ec) {
      std::lock_guard lock(s->mu);
      if (s->closed) break;
      if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
          ec == asio::error::no_memory || ec == asio::error::connection_aborted) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      log.Error(prefix + ec.message());
      s->listen_fd = -1;
      return;
    }
    // The accepted socket is tied to the listener's context; releasing the bare descriptor lets
    // the connection thread attach it to its own.
    const int fd = socket.release(ec);
    if (ec) continue;
    try {
      // The thread is detached and holds a shared pointer, so the state lives until the last
      // connection has ended, even when the server object is gone. If no thread can be started,
      // the descriptor still belongs to this loop and is closed here.
      std::thread([s = s->shared_from_this(), fd, v6] { ServeConnection(s, fd, v6); }).detach();
    } catch (const std::system_error& e) {
      ::close(fd);
      log.Errorf("Cannot start a connection thread: {}", e.what());
    }
  }
  {
    std::lock_guard lock(s->mu);
    // Cleared while the acceptor is still open, so a later Shutdown cannot reach a number that has
    // been closed and reused.
    s->listen_fd = -1;
  }
  log.Error("http: Server closed");
}

}  // namespace

utils::Result<std::unique_ptr<AppServer>> AppServer::Start(const conf::GlobalConfig& config,
                                                           utils::WaitGroup& wg, Env env,
                                                           ServerLimits limits) {
  // The empty table makes the other overload use the default routes.
  return Start(config, wg, std::move(env), limits, {});
}

utils::Result<std::unique_ptr<AppServer>> AppServer::Start(const conf::GlobalConfig& config,
                                                           utils::WaitGroup& wg, Env env,
                                                           ServerLimits limits,
                                                           std::vector<Route> table) {
  auto s = std::make_shared<State>();
  s->config = &config;
  s->wg = &wg;
  s->env = env;
  // The limit applies only if the caller brought no semaphore of its own; 0 or less creates none.
  // This has to happen before Build, which is given `s->env`.
  if (!s->env.road_slots && limits.road_slots > 0) {
    s->env.road_slots = std::make_shared<std::counting_semaphore<>>(limits.road_slots);
  }
  s->limits = limits;
  // HTTPS needs both the key and the certificate; with only one of them set the server speaks
  // plain HTTP.
  s->https = !config.ServerConf.TlsKey.empty() && !config.ServerConf.TlsCert.empty();
  s->addr = config.ServerConf.Addr();
  if (table.empty()) {
    PM_TRY_ASSIGN(s->router, Router::Build(s->env));
  } else {
    PM_TRY_ASSIGN(s->router, Router::Build(s->env, std::move(table)));
  }
  s->log().Infof("Starting web server on {}://{}/ .\n", s->https ? "https" : "http", s->addr);
  // The listener gets a bare pointer, which stays valid because the destructor joins this thread
  // before it gives up the state. The catch keeps an exception from leaving the thread, which
  // would end the process.
  s->listener = std::thread([s = s.get()] {
    try {
      Listen(*s);
    } catch (const std::exception& e) {
      s->log().Errorf("The web server stopped: {}", e.what());
    }
  });
  return std::unique_ptr<AppServer>(new AppServer(std::move(s)));
}

AppServer::~AppServer() {
  // Shutdown must come first, as the join would otherwise wait on a blocked accept. After an
  // earlier Stop the thread is no longer joinable and nothing is joined twice. Connection threads
  // are not waited for.
  state_->Shutdown();
  if (state_->listener.joinable()) state_->listener.join();
}

int AppServer::port() const { return state_->port; }

void AppServer::Stop() {
  // Stop may be called repeatedly or from several threads: the wait group is counted down once,
  // and a second caller waits until the first is through. Start does not raise that count itself.
  std::call_once(state_->stopped, [this] {
    state_->log().Info("Closing web server");
    state_->Shutdown();
    // The listener ends at once now; its last line comes before the stop
    // goes on.
    if (state_->listener.joinable()) state_->listener.join();
    state_->wg->Done();
  });
}

utils::Result<std::unique_ptr<AppServer>> StartAppServer(const conf::GlobalConfig& config,
                                                         utils::WaitGroup& wg) {
  Env env;
  env.db = db::ProcessMap();
  // Only the address is kept here and in the server, so the configuration must outlive both the
  // server and its connection threads.
  env.config = &config;
  if (env.db == nullptr) return utils::Error("The database is not open");
  return AppServer::Start(config, wg, env);
}

}  // namespace pm::handlers
