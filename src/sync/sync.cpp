#include "sync/sync.h"

#include <fmt/format.h>

#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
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
      if (!site.Autosync) {
        site.Autosync = true;
        PM_TRY(tx_.Update(site));
      }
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
  static constexpr auto kOwned =
      std::make_tuple(&Partner::HostId, &Partner::HostIdSsl, &Partner::SiteId, &Partner::Ip,
                      &Partner::Type, &Partner::IsClient, &Partner::IsServer, &Partner::PortQ37,
                      &Partner::PortQ37Ssl, &Partner::PortQ37Monitoring, &Partner::PortQ37Admin,
                      &Partner::PortQ37Rest, &Partner::PortGwftp, &Partner::PortGwftpMonitoring,
                      &Partner::PortGwftpAdmin, &Partner::PortGwftpPassiveMin,
                      &Partner::PortGwftpPassiveMax, &Partner::Password, &Partner::Autosync);

  static void Overwrite(Partner& stored, const Partner& built) {
    std::apply([&](auto... m) { ((stored.*m = built.*m), ...); }, kOwned);
    stored.Data.Merge(built.Data);
  }

  // Whether writing `built` over `stored` would change nothing.
  static bool Unchanged(const Partner& stored, const Partner& built) {
    const bool same =
        std::apply([&](auto... m) { return ((stored.*m == built.*m) && ...); }, kOwned);
    if (!same) return false;
    db::Json merged = stored.Data;
    merged.Merge(built.Data);
    return merged == stored.Data;
  }

  // The partners stored before the run, by host id, read once on the map at
  // the first row: only partners committed before the run count. A partner
  // this run updates is kept as written.
  Status LoadStored() {
    std::vector<Partner> all;
    Status s = map_.Select(all, "SELECT * FROM partners");
    if (!s.ok()) {
      Line("error: " + DebugForm(s.error()));
      return s;
    }
    for (Partner& p : all) {
      std::string host_id = p.HostId;
      stored_.insert_or_assign(std::move(host_id), std::move(p));
    }
    loaded_ = true;
    return {};
  }

  // A stored partner is written only when the row changes what the import
  // owns of it.
  Status UpdateOrCreatePartner(Partner& partner) {
    if (!loaded_) PM_TRY(LoadStored());
    auto found = stored_.find(partner.HostId);
    if (found != stored_.end()) {
      Line("The instance exists");
      if (Unchanged(found->second, partner)) return {};
      Partner stored;
      PM_TRY(tx_.Get(stored, found->second.Id));
      Overwrite(stored, partner);
      PM_TRY(tx_.Update(stored));
      found->second = std::move(stored);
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
  std::unordered_map<std::string, Partner> stored_;
  bool loaded_ = false;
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
