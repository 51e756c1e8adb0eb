// The request road of every REST route and of the start page: session from
// the cookie "pmid", one transaction, the middlewares (outermost first) and
// the endpoint, commit below 400 or rollback, the session cookie, Render,
// the session saved, the request logged on "http".
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "handlers/context.h"

namespace pm::handlers {

// A handler of the router: the request and the matched path variables.
using RouteHandler = std::function<Response(Request&, std::map<std::string, std::string>)>;

// Applies the middlewares last to first: the first listed runs first.
Handler chainMiddlewares(Handler handler, const std::vector<Middleware>& middlewares);

// The road around the chain. `env` must outlive the returned handler. An
// exception escaping the chain rolls back and answers 500; it never
// leaves the handler.
RouteHandler AppHandler(const Env& env, Handler handler, std::vector<Middleware> middlewares = {});

// Writes `result` into `out`, after the headers `out` already has. A body
// that cannot be made (JSON, stream or CSV error) renders InternalError of
// its text instead, without the result's headers. Status 0 sends 200; a
// status outside 100-999 is a body error ("invalid HTTP status %d").
// With no "Content-Type" among the headers, the type is sniffed from the
// body ("text/html; charset=utf-8", "text/plain; charset=utf-8", ...).
// With `stream`, a stream body is read up to its first piece only (the
// sniffing reads that piece); the stream is left in `out.rest`, unless it
// ended there.
void Render(const Result& result, Response& out, bool stream = false);

// The type the server gives a body sent without "Content-Type" (none for
// an empty body).
std::string DetectContentType(std::string_view body);

// The text of a Result's data for the log ("Error: %s").
std::string DataText(const Data& data);

}  // namespace pm::handlers
