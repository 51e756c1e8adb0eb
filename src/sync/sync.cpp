#include "sync/sync.h"

#include <fmt/format.h>

#include <map>
#include <memory>
#include <vector>

#include "db/pq.h"
#include "model/partner.h"
#include "model/ref_instance.h"
#include "model/site.h"
#include "model/tables.h"
#include "q37/cipher.h"

namespace pm::sync {
namespace {

using model::Partner;
using model::PartnerType;
using model::Ref_instance;
using model::Site;
using utils::Error;
using utils::Status;

constexpr std::string_view kEmptySuffix =
    "Cannot import the reference inventory: the password suffix (option "
    "--q37-sync-password-suffix, key SyncPasswordSuffix of the section [q37]) is empty, so every "
    "imported partner's password would be its public tiers id";

// The error's kind and text, for the progress line of a failed look-up.
std::string DebugForm(const Error& e) {
  if (const auto* sql = e.As<db::SqlError>()) {
    return fmt::format("SqlError(SQLSTATE {}): {}", sql->sqlstate.empty() ? "none" : sql->sqlstate,
                       e.message());
  }
  return "Error: " + e.message();
}

// The state of one run.
class Processor {
 public:
  Processor(db::TableMap& map, db::Transaction& tx, q37::DesKey des, std::string suffix,
            std::ostream& progress, const utils::Clock& clock)
      : map_(map),
        tx_(tx),
        des_(std::move(des)),
        suffix_(std::move(suffix)),
        progress_(progress),
        clock_(clock) {}

  // An error names the row by its tiers id and keeps its kind.
  Status Process(const Ref_instance& row) {
    auto partner = MakeInstance(row);
    Status s = partner.ok() ? UpdateOrCreatePartner(*partner) : Status(std::move(partner).error());
    if (!s.ok()) {
      return s.error().Wrap(
          fmt::format("Cannot import the inventory row of tiers id '{}'", row.TiersId));
    }
    return {};
  }

 private:
  void Line(std::string_view message) {
    // One write per line, so that lines of other writers never cut into it.
    const std::string line = clock_.Now().Local().LogStamp() + " " + std::string(message) + "\n";
    progress_.write(line.data(), static_cast<std::streamsize>(line.size()));
    progress_.flush();
  }

  utils::Result<Partner> MakeInstance(const Ref_instance& row) {
    if (!site_cache_.contains(row.SiteName)) PM_TRY(GetOrCreateSite(row.SiteName));
    const std::int64_t site_id = site_cache_.at(row.SiteName);
    Line(fmt::format("siteid: {}", site_id));

    Partner p;
    p.HostId = row.TiersId;
    p.HostIdSsl = row.TiersIdSsl;
    p.SiteId = db::NullInt64(site_id);
    p.Ip = row.IpAddress;
    p.Type = PartnerType::kQ37;
    p.IsClient = true;
    p.IsServer = row.Type == "server";
    p.Password = des_.Encrypt(row.TiersId + suffix_);
    p.Data = db::Json{{"env", row.Env},
                      {"appName", row.AppName},
                      {"idApp", row.IdApp},
                      {"hostName", row.HostName}};
    p.Autosync = true;
    if (row.Type == "gwftp") {
      p.IsServer = true;
      p.Type = PartnerType::kGwftp;
      p.PortGwftp = row.PortGwftp;
      p.PortGwftpMonitoring = row.PortGwftpMonitoring;
      p.PortGwftpAdmin = row.PortGwftpAdmin;
      p.PortGwftpPassiveMin = row.PortGwftpPassiveMin;
      p.PortGwftpPassiveMax = row.PortGwftpPassiveMax;
    }
    if (p.IsServer) {
      p.PortQ37 = row.PortQ37;
      p.PortQ37Ssl = row.PortQ37Ssl;
      p.PortQ37Monitoring = row.PortQ37Monitoring;
      p.PortQ37Admin = row.PortQ37Admin;
      p.PortQ37Rest = row.PortQ37Rest;
    }
    return p;
  }

  Status GetOrCreateSite(const std::string& name) {
    std::vector<Site> sites;
    PM_TRY(tx_.Select(sites, "SELECT * FROM sites WHERE name = $1", name));
    Site site;
    if (sites.size() == 1) {
      site = std::move(sites.front());
      site.Autosync = true;
      PM_TRY(tx_.Update(site));
    } else {
      // A site created here is marked only when a later run finds it.
      Line(fmt::format("Creating site '{}'", name));
      site.Name = name;
      PM_TRY(tx_.Insert(site));
    }
    site_cache_[name] = site.Id;
    return {};
  }

  // What the import owns of a stored partner: everything it builds from the
  // row. The rest (description, external flag, FTP and SFTP settings,
  // history synchronisation time, other data keys) belongs to operators and
  // the history job and is kept.
  static void Overwrite(Partner& stored, const Partner& built) {
    stored.HostId = built.HostId;
    stored.HostIdSsl = built.HostIdSsl;
    stored.SiteId = built.SiteId;
    stored.Ip = built.Ip;
    stored.Type = built.Type;
    stored.IsClient = built.IsClient;
    stored.IsServer = built.IsServer;
    stored.PortQ37 = built.PortQ37;
    stored.PortQ37Ssl = built.PortQ37Ssl;
    stored.PortQ37Monitoring = built.PortQ37Monitoring;
    stored.PortQ37Admin = built.PortQ37Admin;
    stored.PortQ37Rest = built.PortQ37Rest;
    stored.PortGwftp = built.PortGwftp;
    stored.PortGwftpMonitoring = built.PortGwftpMonitoring;
    stored.PortGwftpAdmin = built.PortGwftpAdmin;
    stored.PortGwftpPassiveMin = built.PortGwftpPassiveMin;
    stored.PortGwftpPassiveMax = built.PortGwftpPassiveMax;
    stored.Password = built.Password;
    stored.Autosync = true;
    stored.Data.Merge(built.Data);
  }

  Status UpdateOrCreatePartner(Partner& partner) {
    // On the map, not the transaction: only partners committed before the
    // run count.
    std::int64_t id = 0;
    Status found = map_.SelectOne(id, "SELECT id from partners WHERE hostid = $1", partner.HostId);
    if (!found.ok() && !db::IsNoRow(found.error())) {
      Line("error: " + DebugForm(found.error()));
      return found;
    }
    if (id != 0) {
      Line("The instance exists");
      Partner stored;
      PM_TRY(tx_.Get(stored, id));
      Overwrite(stored, partner);
      PM_TRY(tx_.Update(stored));
      return {};
    }
    Line("instance does not exist");
    return tx_.Insert(partner);
  }

  db::TableMap& map_;
  db::Transaction& tx_;
  q37::DesKey des_;
  std::string suffix_;
  std::ostream& progress_;
  const utils::Clock& clock_;
  std::map<std::string, std::int64_t> site_cache_;
};

}  // namespace

Status Import(db::TableMap& map, const Settings& settings, std::ostream& progress,
              const utils::Clock& clock) {
  if (settings.password_suffix.empty()) return Error(std::string(kEmptySuffix));
  PM_TRY_ASSIGN(q37::DesKey des, q37::NewDesKey(settings.des_key));
  std::vector<Ref_instance> rows;
  PM_TRY(map.Select(rows, "SELECT * FROM ref_instances"));

  // One attempt: the progress lines already written cannot be taken back.
  return db::InTransaction(
      map,
      [&](db::Transaction& tx) -> Status {
        Processor processor(map, tx, std::move(des), settings.password_suffix, progress, clock);
        for (const Ref_instance& row : rows) PM_TRY(processor.Process(row));
        return {};
      },
      1);
}

Status Run(const conf::GlobalConfig& config, std::ostream& progress, const utils::Clock& clock) {
  PM_TRY_ASSIGN(db::TableMap * map, model::InitDb(config.DbConf, config.LogConf.LogSqlStatements));
  return Import(*map, {config.Q37Conf.DesKey, config.Q37Conf.SyncPasswordSuffix}, progress, clock);
}

}  // namespace pm::sync
