// Transfer lists, flow logs and transfer control.
#pragma once

#include <functional>
#include <memory>

#include "handlers/context.h"
#include "model/partner.h"
#include "q37/rest/client.h"

namespace pm::handlers {

// A number drawn uniformly in [0, 1); request threads call it at once.
using UnitDraw = std::function<double()>;

// The pseudo-random source of the sample rows: a generator of each thread's
// own, seeded from std::random_device.
double PseudoRandomUnit();

// With STUB_Q37 exactly "true", a live list (a partner given) answers sample
// rows instead of asking the server: a first draw of `stub_draw` at most
// 0.002 answers 502 {"message": "Stubbing bad gateway"} (no Content-Type of
// its own); otherwise a second draw picks 1 to 6 rows of the transfer log
// whose origin or destination is the partner.
Result transferLogList(Context& c, const UnitDraw& stub_draw = PseudoRandomUnit);
Result restartTransfer(Context& c);
Result stopTransfer(Context& c);
Result cancelTransfer(Context& c);
Result hideTransfer(Context& c);
Result flowLogList(Context& c);

// The pooled REST client of a managed server, or "Cannot get REST URL for
// partner <host id>" / "Cannot initialize REST client for partner <host id>".
utils::Result<std::shared_ptr<const q37::rest::RestClient>> getRestClient(db::Executor& ex,
                                                                          model::Partner partner);

}  // namespace pm::handlers
