/*
 * Turns an endpoint into a router handler and its Result into a Response. AppHandler takes a place
 * among the road slots, loads the session, opens a transaction, runs the middleware chain and then
 * commits or rolls back. Only after the connection and the place are given back does Render make
 * the body, by the kind of data the Result holds. Saving the session and logging the request wait
 * in after_sent, which shares ownership of the Context because it outlives the handler call.
 */
#include "handlers/road.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <exception>

#include "csv/writer.h"
#include "handlers/login.h"

namespace pm::handlers {

namespace {

using utils::Error;

// A number JSON cannot hold, as the JSON writer names it.
std::optional<std::string> UnsupportedNumber(const db::JsonValue& v) {
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
    return std::nullopt;
  }
  // Arrays and objects are searched to any depth, and the first bad number found is the one
  // reported.
  if (v.is_structured()) {
    for (const auto& item : v) {
      if (auto bad = UnsupportedNumber(item)) return bad;
    }
  }
  return std::nullopt;
}

// Written member by member as one object would be: copying the values into
// one object first doubled the work of a large answer (ten thousand partners).
utils::Result<std::string> JsonBody(const Json& json) {
  // Checked before anything is written, because dump would write NaN or an infinity as null
  // without an error.
  for (const auto& [key, value] : json) {
    if (auto bad = UnsupportedNumber(value)) return Error("json: unsupported value: " + *bad);
  }
  // Invalid UTF-8 in a string is replaced by U+FFFD; the default handler would throw.
  constexpr auto kReplace = db::JsonValue::error_handler_t::replace;
  std::string body = "{";
  for (const auto& [key, value] : json) {
    // The body starts as "{", so a longer one already holds a member and needs a comma.
    if (body.size() > 1) body += ',';
    body += db::JsonValue(key).dump(-1, ' ', false, kReplace);
    body += ':';
    body += value.dump(-1, ' ', false, kReplace);
  }
  body += '}';
  return body;
}

// Reads until a read gives 0 bytes, which marks the end. The stream is closed on the error path as
// well, since the caller does not do it.
utils::Result<std::string> StreamBody(Stream& stream) {
  std::string body;
  std::array<char, 32 * 1024> buffer;
  for (;;) {
    auto n = stream.Read(buffer);
    if (!n.ok()) {
      stream.Close();
      return std::move(n).error();
    }
    if (*n == 0) break;
    body.append(buffer.data(), *n);
  }
  stream.Close();
  return body;
}

// The body, or nothing when the data kind has none.
utils::Result<std::string> Body(const Result& result) {
  struct Visit {
    const Result& r;
    utils::Result<std::string> operator()(std::monostate) const { return std::string(); }
    utils::Result<std::string> operator()(const Bytes& b) const {
      return std::string(b.begin(), b.end());
    }
    utils::Result<std::string> operator()(const Json& j) const { return JsonBody(j); }
    utils::Result<std::string> operator()(const std::string& s) const { return s; }
    utils::Result<std::string> operator()(const std::shared_ptr<Stream>& s) const {
      return s ? StreamBody(*s) : std::string();
    }
    utils::Result<std::string> operator()(const Records& records) const {
      // Records have a text form only as CSV. The comparison is exact, so "text/csv;
      // charset=utf-8" would give an empty body.
      auto type = r.Headers.find("Content-Type");
      if (type == r.Headers.end() || type->second != "text/csv") return std::string();
      return csv::Marshal(records.type(), records.value());
    }
  };
  return std::visit(Visit{result}, result.Data);
}

// The result's headers must already be in `out`: a Content-Type found there stops the sniffing. An
// empty body gets no type.
void SetStatusAndBody(Response& out, int status, std::string body) {
  out.status = status == 0 ? 200 : status;
  out.body = std::move(body);
  if (!out.body.empty() && !FindHeader(out.headers, "Content-Type")) {
    out.headers.emplace_back("Content-Type", DetectContentType(out.body));
  }
}

// One place in the road, held while the request uses the database.
class RoadSlot {
 public:
  // Blocks until a place is free. A null pointer means the road has no limit.
  explicit RoadSlot(std::counting_semaphore<>* slots) : slots_(slots) {
    if (slots_) slots_->acquire();
  }
  RoadSlot(const RoadSlot&) = delete;
  RoadSlot& operator=(const RoadSlot&) = delete;
  ~RoadSlot() { Release(); }
  void Release() {
    // The pointer is cleared as the place is given back, so the destructor after an early Release
    // does not give it back twice.
    if (slots_) std::exchange(slots_, nullptr)->release();
  }

 private:
  std::counting_semaphore<>* slots_;
};

}  // namespace

// With {A, B} the loop wraps the handler in B, then that in A, so a request passes A, B and the
// handler.
Handler chainMiddlewares(Handler handler, const std::vector<Middleware>& middlewares) {
  for (auto it = middlewares.rbegin(); it != middlewares.rend(); ++it)
    handler = (*it)(std::move(handler));
  return handler;
}

namespace {

constexpr std::size_t kStreamPiece = 64 * 1024;

// The first piece of a stream body, into `out`: false when it is no stream
// answer (or nothing to stream).
bool RenderStreamStart(const Result& result, Response& out) {
  const auto* stream = std::get_if<std::shared_ptr<Stream>>(&result.Data);
  // The same status range as in Render. A status outside it is left to Render, which answers with
  // the error text instead of starting the stream.
  if (stream == nullptr || *stream == nullptr || result.Status < 0 || result.Status > 999 ||
      (result.Status != 0 && result.Status < 100)) {
    return false;
  }
  std::string first(kStreamPiece, '\0');
  auto n = (*stream)->Read(first);
  if (!n.ok()) {
    (*stream)->Close();
    // The result's headers are not added yet at this point, so the error text does not go out
    // under the stream's Content-Type.
    SetStatusAndBody(out, 500, n.error().message());
    return true;
  }
  // A read may give fewer bytes than asked for; the unused zero bytes must not reach the client.
  first.resize(*n);
  // Added before SetStatusAndBody, which looks among them for a Content-Type.
  for (const auto& [name, value] : result.Headers) out.headers.emplace_back(name, value);
  if (*n == 0) {
    (*stream)->Close();
  } else {
    // The stream stays open, and `out` now shares its ownership so that the remaining pieces can
    // be read later.
    out.rest = *stream;
  }
  SetStatusAndBody(out, result.Status, std::move(first));
  return true;
}

}  // namespace

void Render(const Result& result, Response& out, bool stream) {
  if (stream && RenderStreamStart(result, out)) return;
  auto body = Body(result);
  // Tested after Body has run, so a failure to make the body is reported rather than the status. A
  // stream has been read and closed by then.
  if (body.ok() && result.Status != 0 && (result.Status < 100 || result.Status > 999)) {
    body = utils::Error(fmt::format("invalid HTTP status {}", result.Status));
  }
  if (!body.ok()) {
    SetStatusAndBody(out, 500, body.error().message());
    return;
  }
  for (const auto& [name, value] : result.Headers) out.headers.emplace_back(name, value);
  SetStatusAndBody(out, result.Status, std::move(*body));
}

// A stream is named and not read, since reading it here would use up what is still to be sent.
std::string DataText(const Data& data) {
  struct Visit {
    std::string operator()(std::monostate) const { return "<nil>"; }
    std::string operator()(const Bytes& b) const { return std::string(b.begin(), b.end()); }
    std::string operator()(const Json& j) const {
      auto body = JsonBody(j);
      return body.ok() ? *body : body.error().message();
    }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const std::shared_ptr<Stream>&) const { return "<stream>"; }
    std::string operator()(const Records& r) const {
      return "<" + std::string(r.type().name) + ">";
    }
  };
  return std::visit(Visit{}, data);
}

RouteHandler AppHandler(const Env& env, Handler handler, std::vector<Middleware> middlewares) {
  Handler chain = chainMiddlewares(std::move(handler), middlewares);
  return [&env, chain = std::move(chain)](Request& request,
                                          std::map<std::string, std::string> vars) {
    // Shared, because after_sent still needs the session, the timer and the log once this call has
    // returned.
    auto c = std::make_shared<Context>(request, env, std::move(vars));
    c->Timer.Start();
    // Taken before the session lookup, the first use of the database.
    RoadSlot slot(env.road_slots.get());
    Result result;
    if (auto s = c->Session.Get(c->Db, request.Cookie(model::kSessionCookieName)); !s.ok()) {
      result = InternalError(s.error());
    } else if (auto tx = c->Db.Begin(); !tx.ok()) {
      // There is no transaction to end, so the commit and rollback below must be skipped.
      c->tx.IsDone = true;
      result = InternalError(tx.error());
    } else {
      c->tx.Reset(std::move(*tx));
      c->tx.IsDone = false;
      try {
        result = chain(*c);
      } catch (const std::exception& e) {
        (void)c->tx.Rollback();
        c->log.Errorf("'{} {}' failed: {}", request.method, MaskPasswordInTarget(request.target),
                      e.what());
        // The client gets a fixed text; what the exception says goes to the log only.
        result = InternalError("Internal Server Error");
      } catch (...) {
        (void)c->tx.Rollback();
        c->log.Errorf("'{} {}' failed", request.method, MaskPasswordInTarget(request.target));
        result = InternalError("Internal Server Error");
      }
    }
    // A transaction that is already done, for instance rolled back after an exception, is not
    // ended again.
    if (!c->tx.IsDone) {
      if (result.Status < 400) {
        // A failed commit replaces the endpoint's answer, so the client is not told of a success
        // that was not stored. Status 0 is below 400 and commits too.
        if (auto s = c->tx.Commit(); !s.ok()) {
          (void)c->tx->Rollback();
          result = InternalError(s.error());
        }
      } else {
        (void)c->tx.Rollback();
      }
    }
    c->tx.Reset(nullptr);  // the connection goes back to the pool now
    slot.Release();
    Response out;
    // Set before Render, which only appends headers, so error answers carry the session cookie as
    // well.
    out.headers.emplace_back("Set-Cookie", c->Session.ToCookie(request.https).HeaderValue());
    Render(result, out, request.streams);
    const int status = result.Status;
    std::string error = status == 500 ? DataText(result.Data) : std::string();
    // Holds its own reference to the slots, so they still exist when it runs.
    out.after_sent = [c, status, error = std::move(error), slots = env.road_slots] {
      {
        // Saving uses the database and takes a place again. This works because the first one was
        // released above: with a single slot, a request still holding it would wait for itself
        // forever.
        RoadSlot save(slots.get());
        c->Session.Save();
      }
      // Stopped after the save, so the logged time includes sending the answer and saving the
      // session.
      c->Timer.Stop();
      if (status == 500) c->log.Debugf("Error: {}", error);
      const double seconds = std::chrono::duration<double>(c->Timer.Duration()).count();
      logging::GetLogger("http").Infof("'{} {}' -> {} served in {:.6f}s", c->request.method,
                                       MaskPasswordInTarget(c->request.target), status, seconds);
    };
    return out;
  };
}

std::string DetectContentType(std::string_view body) {
  if (body.empty()) return "";
  // Only the first 512 bytes decide the type, whatever the length of the body.
  std::string_view data = body.substr(0, 512);
  std::size_t i = 0;
  auto ws = [](unsigned char ch) {
    return ch == '\t' || ch == '\n' || ch == '\x0c' || ch == '\r' || ch == ' ';
  };
  while (i < data.size() && ws(static_cast<unsigned char>(data[i]))) ++i;
  const std::string_view rest = data.substr(i);
  static constexpr std::array<std::string_view, 17> kHtml = {"<!DOCTYPE HTML",
                                                             "<HTML",
                                                             "<HEAD",
                                                             "<SCRIPT",
                                                             "<IFRAME",
                                                             "<H1",
                                                             "<DIV",
                                                             "<FONT",
                                                             "<TABLE",
                                                             "<A",
                                                             "<STYLE",
                                                             "<TITLE",
                                                             "<B",
                                                             "<BODY",
                                                             "<BR",
                                                             "<P",
                                                             "<!--"};
  for (std::string_view sig : kHtml) {
    // The byte after the signature is read below, so the text must be longer than the signature.
    if (rest.size() <= sig.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < sig.size() && same; ++k) {
      char ch = rest[k];
      // The signatures are in capitals and the body may use either case. In "<br>" the signature
      // "<B" fits but is followed by r, so the search goes on to "<BR", which is followed by ">"
      // and matches.
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      same = ch == sig[k];
    }
    const char next = rest[sig.size()];
    if (same && (next == ' ' || next == '>')) return "text/html; charset=utf-8";
  }
  if (rest.starts_with("<?xml")) return "text/xml; charset=utf-8";
  struct Magic {
    std::string_view prefix, type;
  };
  static constexpr std::array<Magic, 7> kMagic = {{
      {"%PDF-", "application/pdf"},
      {"\x89PNG\r\n\x1a\n", "image/png"},
      {"GIF87a", "image/gif"},
      {"GIF89a", "image/gif"},
      {"\xff\xd8\xff", "image/jpeg"},
      {"PK\x03\x04", "application/zip"},
      {"\x1f\x8b\x08", "application/x-gzip"},
  }};
  // Matched from the very first byte, not after the leading blanks as the markup above is.
  for (const Magic& m : kMagic) {
    if (data.starts_with(m.prefix)) return std::string(m.type);
  }
  // The length is given because the literal starts with a zero byte: measured as a C string it
  // would be empty, and every body starts with an empty prefix.
  if (data.starts_with(std::string_view("\x00\x00\x01\x00", 4))) return "image/x-icon";
  for (unsigned char ch : data) {
    // Control bytes mean binary, except tab, line feed, form feed, carriage return and escape.
    // Bytes from 0x80 up pass, so UTF-8 text stays text.
    if (ch <= 0x08 || ch == 0x0b || (ch >= 0x0e && ch <= 0x1a) || (ch >= 0x1c && ch <= 0x1f)) {
      return "application/octet-stream";
    }
  }
  return "text/plain; charset=utf-8";
}

}  // namespace pm::handlers
