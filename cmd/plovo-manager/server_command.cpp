#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "commands.h"
#include "handlers/server.h"
#include "jobs/background/launch.h"
#include "jobs/controller.h"
#include "model/tables.h"
#include "utils/wait_group.h"

namespace pm::cmd {

namespace {

// The signals that stop the server. They are blocked in every thread from
// the start and taken by sigwait; after the first one they stay blocked, so
// later ones change nothing.
sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGQUIT);
  sigaddset(&set, SIGINT);
  return set;
}

void WaitForStopSignal(const sigset_t& set) {
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
}

}  // namespace

utils::Status ServerCommand::Execute(const Args&) {
  const sigset_t stops = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  utils::WaitGroup wg;
  config->Versions = {build->Num, build->Date, build->Commit};
  if (auto s = config->LogConf.InitLogger(); !s.ok())
    return s.error().Wrap("Cannot initialize the logger");
  wg.Add();
  auto connection = model::Open(config->DbConf, config->LogConf.LogSqlStatements, wg);
  if (!connection.ok()) return connection.error().Wrap("Cannot initialize the database");
  wg.Add();
  auto web = handlers::StartAppServer(*config, wg);
  if (!web.ok()) return web.error().Wrap("Cannot start the web server");
  // The jobs start after the web server and stop before it: their runs may
  // still use the database and the logs.
  wg.Add();
  jobs::Controller& controller = jobs::StartController(wg);
  jobs::background::Launch(*config, controller);

  WaitForStopSignal(stops);
  controller.Stop();
  (*web)->Stop();
  (void)connection->Close();
  wg.Wait();

  // Requests stuck in the database may still run on their own threads;
  // the process ends here rather than tearing its state down under them.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace pm::cmd
