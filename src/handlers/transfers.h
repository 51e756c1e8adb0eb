// Transfer lists, flow logs and transfer control.
#pragma once

#include <memory>

#include "handlers/context.h"
#include "model/partner.h"
#include "q37/rest/client.h"

namespace pm::handlers {

Result transferLogList(Context& c);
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
