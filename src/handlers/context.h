// What an endpoint of the REST interface sees and returns: the request, its
// Context (session, transaction, query string, path variables, the table
// map and the logger "server") and the Result it answers with.
//
// Endpoints are plain functions of type Handler; the route table wraps each
// one in the request road (road.h) with its access checks (checks.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <semaphore>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "conf/config.h"
#include "db/field.h"
#include "db/table_map.h"
#include "logging/logging.h"
#include "model/session.h"
#include "utils/result.h"
#include "utils/time.h"

namespace pm::handlers {

// Header fields in the order received or to be sent; names keep their case
// and are matched without it.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The first value of header `name`, or nothing.
std::optional<std::string_view> FindHeader(const HeaderList& headers, std::string_view name);

class Stream;

// One HTTP request as the transport read it.
struct Request {
  std::string method;     // "GET", as sent
  std::string target;     // the request URI as received: "/api/sites?limit=10"
  std::string path;       // the target before its first "?", percent-decoded
  std::string raw_query;  // after the first "?", as sent
  HeaderList headers;
  std::string body;
  std::string remote_addr;  // "127.0.0.1:51234"
  bool https = false;       // received over TLS
  // The transport sends a stream body as it reads it (Response::rest).
  bool streams = false;

  std::optional<std::string_view> Header(std::string_view name) const {
    return FindHeader(headers, name);
  }
  // The value of the first cookie `name` of the "Cookie" headers.
  std::optional<std::string> Cookie(std::string_view name) const;
  // The first value of `name` in a form body ("application/x-www-form-
  // urlencoded" of POST, PUT and PATCH), else in the query string; "" when
  // neither has it.
  std::string FormValue(std::string_view name) const;
};

// An answer that does not go through the request road (files, router 404s).
struct Response {
  int status = 200;
  HeaderList headers;
  std::string body;
  // When the request streams: the rest of a stream body, which the
  // transport reads and sends after `body` (chunked), then closes.
  std::shared_ptr<Stream> rest;
  // Work of the road that follows the answer (the session saved, the
  // request logged): the transport runs it once the answer is sent or
  // could not be sent.
  std::function<void()> after_sent;

  void Finish() {
    if (auto f = std::exchange(after_sent, nullptr)) f();
  }
};

// The parsed query string of the request URI.
class QueryString {
 public:
  QueryString() = default;
  // Pairs of the raw query in order (percent-decoded, "+" as a blank).
  explicit QueryString(std::string_view raw_query);

  // The first value of `name`; "" when absent, without value or no query.
  std::string Get(std::string_view name) const;
  // The first value (or "") as a signed integer of that base and bit width:
  // strconv-like errors, e.g. `strconv.ParseInt: parsing "x": invalid syntax`.
  utils::Result<std::int64_t> GetInt(std::string_view name, int base = 10, int bits = 64) const;
  // The first value (or "") as a time with a utils::Time layout.
  utils::Result<utils::Time> GetDate(std::string_view name, std::string_view layout) const;
  // RFC 3339 ("Z" or a numeric offset, a fraction accepted).
  utils::Result<utils::Time> GetRfcDate(std::string_view name) const;

  bool Has(std::string_view name) const { return values_.contains(std::string(name)); }
  // Every value of `name`, in order.
  const std::vector<std::string>& All(std::string_view name) const;
  // The parameter names and their values (name order).
  const std::map<std::string, std::vector<std::string>, std::less<>>& values() const {
    return values_;
  }

 private:
  std::map<std::string, std::vector<std::string>, std::less<>> values_;
};

// Parses an integer as the number parser of the interface does: the error
// texts are part of the interface (`strconv.ParseInt: parsing "abc": invalid
// syntax`, `... value out of range`).
utils::Result<std::int64_t> ParseInt(std::string_view text, int base = 10, int bits = 64);

// The request's transaction. IsDone: somebody ended it, the road leaves it
// alone. The table map's transaction is reached with -> (absent when opening
// it failed).
class Transaction {
 public:
  bool IsDone = false;

  // Sets IsDone, then commits; the commit's error.
  utils::Status Commit();
  // Sets IsDone, then rolls back when a transaction exists.
  utils::Status Rollback();

  db::Transaction* operator->() const { return tx_.get(); }
  db::Transaction& operator*() const { return *tx_; }
  db::Transaction* get() const { return tx_.get(); }
  explicit operator bool() const { return tx_ != nullptr; }
  void Reset(std::unique_ptr<db::Transaction> tx) { tx_ = std::move(tx); }

 private:
  std::unique_ptr<db::Transaction> tx_;
};

class Timer {
 public:
  explicit Timer(const utils::Clock& clock) : clock_(&clock) {}
  void Start() { start_ = clock_->Now(); }
  void Stop() { stop_ = clock_->Now(); }
  utils::Duration Duration() const { return stop_.Sub(start_); }

 private:
  const utils::Clock* clock_;
  utils::Time start_;
  utils::Time stop_;
};

// What the request road needs of the process, shared by every request and
// only read: built before the server starts.
struct Env {
  db::TableMap* db = nullptr;                  // the process-wide table map
  const conf::GlobalConfig* config = nullptr;  // settings read by endpoints
  const utils::Clock* clock = &utils::SystemClock::Instance();
  // Requests inside the road at once (each holds up to three database
  // connections: its transaction, an endpoint's own one and a read on the
  // table map); the others wait their turn. None: no limit.
  std::shared_ptr<std::counting_semaphore<>> road_slots;
};

// One per request, owned by the request's thread.
struct Context {
  Context(Request& request, const Env& env, std::map<std::string, std::string> vars);
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  Request& request;
  logging::Logger& log;  // the logger "server"
  db::TableMap& Db;      // for work outside the request's transaction
  Transaction tx;
  handlers::Timer Timer;
  std::map<std::string, std::string> Vars;  // path variables: "id" -> "12"
  QueryString Qs;
  model::Session Session;
  const conf::GlobalConfig& config;
  const utils::Clock& clock;
  // The road's places (Env::road_slots; none: no limit). The road holds one
  // for the request; an endpoint that waits long without the database may
  // give it back meanwhile, and takes it again before going on.
  std::counting_semaphore<>* const road_slots;

  // The path variable, or "".
  std::string Var(std::string_view name) const;
};

// JSON of the answers: a map whose keys are written in ascending order;
// values are JSON values (records as db::ToJson writes them).
using Json = std::map<std::string, db::JsonValue, std::less<>>;

// The JSON form of a list of records, each as db::ToJson writes it.
template <db::Record R>
db::JsonValue ToJsonList(const std::vector<R>& records) {
  db::JsonValue list = db::JsonValue::array();
  for (const R& r : records) list.push_back(db::ToJson(r));
  return list;
}

// A readable body: Read fills `buffer` and returns the number of bytes (0 at
// the end). Render reads it to the end, then calls Close (also after an
// error); for a request that streams it reads only the first piece (an
// error there still answers 500) and leaves the rest to the transport.
class Stream {
 public:
  virtual ~Stream() = default;
  virtual utils::Result<std::size_t> Read(std::span<char> buffer) = 0;
  virtual void Close() {}
};

// Any other value (records, a list of records or of references to them)
// as data: kept alive by the Result. It has a body only when the answer's
// "Content-Type" is exactly "text/csv": the CSV export of the list
// (csv::Marshal); otherwise no body.
class Records {
 public:
  template <class T>
  static Records Of(T value) {
    auto held = std::make_shared<T>(std::move(value));
    const void* at = held.get();
    return Records(&db::TypeOf<T>(), at, std::move(held));
  }

  const db::FieldType& type() const { return *type_; }
  const void* value() const { return value_; }

 private:
  Records(const db::FieldType* type, const void* value, std::shared_ptr<const void> owner)
      : type_(type), value_(value), owner_(std::move(owner)) {}
  const db::FieldType* type_;
  const void* value_;
  std::shared_ptr<const void> owner_;
};

using Bytes = std::vector<std::uint8_t>;

// The body of a Result: nothing, bytes, JSON, a text, a stream or records.
using Data =
    std::variant<std::monostate, Bytes, Json, std::string, std::shared_ptr<Stream>, Records>;

struct Result {
  handlers::Data Data;
  int Status = 0;  // 0: no explicit status (200 is sent)
  std::map<std::string, std::string> Headers;
};

// Common headers.
inline const std::map<std::string, std::string> kJsonHeaders = {
    {"Content-Type", "application/json"}};

// A JSON answer with "Content-Type" "application/json".
inline Result JsonResult(Json data, int status = 0) {
  return Result{std::move(data), status, kJsonHeaders};
}
// A plain-text answer (the server names its type from the body).
inline Result Text(std::string text, int status) { return Result{std::move(text), status, {}}; }

// Status 500 with the text as data and no headers.
Result InternalError(std::string_view text);
Result InternalError(const utils::Error& error);

using Handler = std::function<Result(Context&)>;
using Middleware = std::function<Handler(Handler)>;

}  // namespace pm::handlers
