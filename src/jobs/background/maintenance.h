// The hourly maintenance jobs.
#pragma once

#include "jobs/controller.h"
#include "utils/result.h"

namespace pm::jobs::background {

// Deletes the web sessions whose expiry lies before the run's clock; the
// statement's error is returned as it is.
utils::Status CleanSession(JobContext& ctx);

// Refreshes the reporting views in their order (each is computed from the
// one before it). The first failure ends the job with "An error occured
// while refreshing view <view>: <cause>"; the run's rollback then undoes
// the refreshes made before it.
utils::Status RefreshViews(JobContext& ctx);

}  // namespace pm::jobs::background
