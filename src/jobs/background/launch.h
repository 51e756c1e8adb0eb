// The start of the background jobs of the `server` command.
#pragma once

#include "conf/config.h"
#include "jobs/controller.h"

namespace pm::jobs::background {

// Reads the console's own client partner (q37-client-name) through the
// process-wide table map, decrypts its password with the DES key file
// (q37-deskey), gives the REST client pool its defaults (that client and
// password, q37-rest-timeout, q37-rest-signing-key, q37-rest-root-ca) and
// schedules the jobs on `controller`: the view refresh and the session
// clean-up every hour, each first one hour from now. When the partner
// cannot be read or the key file cannot be read, one error is logged on
// "jobs" and nothing is scheduled. Never fails otherwise.
void Launch(const conf::GlobalConfig& config, Controller& controller);
// The same on the controller of StartController (nothing without one).
void Launch(const conf::GlobalConfig& config);

}  // namespace pm::jobs::background
