/*
 * Prepares what the background jobs depend on, then schedules them on a controller. The path is
 * strictly in order: the client partner's row, the DES key, the password opened with that key, the
 * REST pool's defaults, and last the four periodic jobs. A missing row, a failed read or an
 * unreadable key ends it early, before the pool or the controller is touched.
 */
#include "jobs/background/launch.h"

#include <chrono>

#include "db/database.h"
#include "jobs/background/flow_log.h"
#include "jobs/background/history.h"
#include "jobs/background/maintenance.h"
#include "model/partner.h"
#include "q37/cipher.h"
#include "q37/rest/pool.h"

namespace pm::jobs::background {

void Launch(const conf::GlobalConfig& config, Controller& controller) {
  logging::Logger& log = logging::GetLogger("jobs");
  const conf::Q37Conf& q37 = config.Q37Conf;
  log.Info("launching background jobs");

  model::Partner client;
  db::TableMap* map = db::ProcessMap();
  // A closed database is turned into an ordinary error here, so that it takes the same path as a
  // failed query below.
  const utils::Status read =
      map == nullptr
          ? utils::Status(utils::Error("sql: database is closed"))
          : map->SelectOne(client, "SELECT * FROM partners WHERE hostid= $1", q37.ClientName);
  if (!read.ok()) {
    if (db::IsNoRow(read.error())) {
      log.Errorf("Client '{}' cannot be found in database. No job will be started", q37.ClientName);
    } else {
      log.Errorf("An error occured while starting jobs: '{}'. No job will be started",
                 read.error().message());
    }
    return;
  }

  auto key = q37::NewDesKey(q37.DesKey);
  if (!key.ok()) {
    log.Errorf(
        "Cannot read DES key: {}. It will not be possible to fetch transfer list from Q37 servers",
        q37.DesKey);
    return;
  }

  // A stored password that does not decrypt gives the pool the empty
  // password: the servers will refuse the console's requests, which the
  // operator must hear of once. The jobs start all the same.
  std::string password;
  // A client with no stored password that fails to open gets no error line; only a non-empty one
  // that does not decrypt is reported.
  if (auto opened = key->Open(client.Password); opened.ok()) {
    password = std::move(*opened);
  } else if (!client.Password.empty()) {
    log.Errorf(
        "Cannot decrypt the secret password of partner {}: {}. Its requests to the Q37 servers "
        "will "
        "be refused",
        client.HostId, opened.error().message());
  }

  // The defaults go in before the first job is scheduled, because each job runs on a thread of its
  // own from then on.
  q37::rest::ClientPool().SetDefaultConfig({
      .User = q37.ClientName,
      .Password = password,
      .Timeout = q37.RestTimeout,
      .SigningKey = q37.RestSigningKey,
      .RootCA = q37.RootCA,
  });

  // A refresh period of zero or less gives this job no ticker, so the history is then not imported
  // while the other jobs go on.
  controller.Every(q37.HistoryRefresh, UpdateHistory(q37.HistoryRefreshLimit));
  controller.Every(std::chrono::seconds(60),
                   [](JobContext& ctx) { return ConsolidateFlowLog(ctx); });
  controller.Every(std::chrono::hours(1), RefreshViews);
  controller.Every(std::chrono::hours(1), CleanSession);
}

void Launch(const conf::GlobalConfig& config) {
  if (Controller* c = CurrentController()) Launch(config, *c);
}

}  // namespace pm::jobs::background
