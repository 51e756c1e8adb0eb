// The start of the background jobs of the `server` command.
#pragma once

#include "conf/config.h"
#include "jobs/controller.h"

namespace pm::jobs::background {

// Reads the console's own client partner (q37-client-name) through the
// process-wide table map, decrypts its password with the DES key file
// (q37-deskey), gives the REST client pool its defaults (that client and
// password, q37-rest-timeout, q37-rest-signing-key, q37-rest-root-ca) and
// schedules the jobs on `controller`, each first one period from now: the
// history import every q37-history-refresh, the flow-log consolidation
// every 60 seconds, then the view refresh and the
// session clean-up every hour. When the partner cannot be read or the key
// file cannot be read, one error is logged on "jobs" and nothing is
// scheduled. A stored password that cannot be decrypted is logged at
// ERROR once and the pool gets the empty one; the jobs still start. The
// password itself is never logged.
void Launch(const conf::GlobalConfig& config, Controller& controller);
// The same on the controller of StartController (nothing without one).
void Launch(const conf::GlobalConfig& config);

}  // namespace pm::jobs::background
