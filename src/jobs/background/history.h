// The transfer-history import: the job that asks every managed server for
// the transfers it ran since its last synchronisation and merges those that
// ended (in error or done) into the transfer log.
#pragma once

#include "jobs/controller.h"
#include "model/partner.h"
#include "utils/result.h"
#include "utils/time.h"

namespace pm::jobs::background {

inline constexpr std::int64_t kHistoryPageSize = 10;

// The history job: reads the managed servers (q37, gwftp and gwsftp
// partners that are servers and not external) in the run's transaction and
// imports each in turn (ImportServerHistory); a server's failure is logged
// at ERROR as the whole message and the next one goes on. Always succeeds.
// `limit` is how far back one import asks at most (q37-history-refresh-limit).
JobFunc UpdateHistory(utils::Duration limit);

// Imports one server. Its transfers since `last_log_sync` (the zero
// instant when NULL, at most `limit` back) up to now are asked page by page
// (pages of 10, every status) through the shared pager; each page's ended
// transfers are merged in a short transaction of their own, so that no
// merged row stays locked beyond its page. A transfer the merge refuses is
// logged at ERROR with the host and transfer ids and skipped. After the
// last page, `last_log_sync` becomes the earliest start of the transfers
// that had not ended, else the moment the import began. A failure ends the
// import with its message: the pages merged before it stay, and
// `last_log_sync` is left as it was.
utils::Status ImportServerHistory(JobContext& ctx, const model::Partner& server,
                                  utils::Duration limit);

}  // namespace pm::jobs::background
