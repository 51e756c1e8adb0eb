// The first step: every generated rule read with its two partners and its
// tasks, accumulated per managed server into authentication entries,
// transfer rules and FTP gateway accounts, then one package per server.
// Maps keyed by host id, rule name, user name and partner id keep every
// document and the package list in key order: one model, one output.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>

#include "model/partner.h"
#include "model/rule.h"
#include "push/push.h"
#include "q37/cipher.h"
#include "q37/xml/documents.h"

namespace pm::push {
namespace {

namespace xml = q37::xml;
using model::Partner;
using model::PartnerType;

// Picks the ends of a rule that accumulate instances and rules in makeXMLStructure. The two
// gateway types qualify whatever their IsServer flag says.
bool IsConfiguredServer(const Partner& p) {
  return (p.Type == PartnerType::kQ37 && p.IsServer) || p.Type == PartnerType::kGwftp ||
         p.Type == PartnerType::kGwsftp;
}

// Decides who gets a gateway account. A partner that is also a server gets none, although
// IsFtpClient still accepts it and AddFtpCommands is called for it.
bool IsFtpClientOnly(const Partner& p) {
  return p.Type == PartnerType::kFtp && p.IsClient && !p.IsServer;
}

bool IsFtpClient(const Partner& p) { return p.Type == PartnerType::kFtp && p.IsClient; }

// Each partner read once per push.
class PartnersCache {
 public:
  explicit PartnersCache(db::Executor& tx) : tx_(tx) {}

  // The configurations carry the partners' secrets: one that cannot be
  // decrypted stops the push.
  utils::Result<const Partner*> Get(std::int64_t id) {
    // The caller holds the origin's pointer while it asks for the destination. That works because
    // std::map keeps elements in place when others are inserted; a container that relocates them
    // would break it.
    if (auto it = content_.find(id); it != content_.end()) return &it->second;
    Partner p;
    PM_TRY(tx_.Get(p, id));
    PM_TRY(p.SecretsReadable());
    return &content_.emplace(id, std::move(p)).first->second;
  }

 private:
  std::map<std::int64_t, Partner> content_;
  db::Executor& tx_;
};

// The tasks of every rule, read with one statement when the first rule
// asks, in "order" within each rule.
class TasksCache {
 public:
  // The returned pointer stays valid as long as this cache, or for good when the rule has no
  // tasks, since it then points to a static empty list.
  utils::Result<const std::vector<model::Task>*> For(Context& ctx, std::int64_t rule_id) {
    if (!loaded_) {
      std::vector<model::Task> all;
      if (auto s = ctx.Tx.Select(all, "SELECT * FROM tasks ORDER BY rule_id, \"order\", id");
          !s.ok()) {
        ctx.Log.Errorf("Cannot get tasks for rule '{}' from database: {}", rule_id,
                       s.error().message());
        return s.error();
      }
      for (auto& t : all) by_rule_[t.RuleId].push_back(std::move(t));
      // Set only after a successful read, so a failed one is not mistaken for a database without
      // tasks.
      loaded_ = true;
    }
    static const std::vector<model::Task> kNone;
    auto it = by_rule_.find(rule_id);
    return it == by_rule_.end() ? &kNone : &it->second;
  }

 private:
  std::map<std::int64_t, std::vector<model::Task>> by_rule_;
  bool loaded_ = false;
};

// What one server accumulates. A rule is one object shared by every server
// that stored it, so host ids merged through one server show in all.
struct ServerXMLCache {
  std::map<std::string, xml::Instance> instances;
  std::map<std::string, std::shared_ptr<xml::Rule>> rules;
  std::map<std::string, xml::FtpAccess> ftpAccess;

  // The last entry for a host id wins, and makeXMLStructure depends on this when it adds the
  // client's entries.
  void AddInstance(const xml::Instance& entry) { instances[entry.HostId] = entry; }

  // Rules of the same name become one: the first keeps its mode, comment and tasks, and only
  // unknown host ids are taken from the later one. For example, {A, As, B, Bs} merged with {A, As,
  // C, Cs} gives {A, As, B, Bs, C, Cs}.
  void AddRule(const std::shared_ptr<xml::Rule>& rule) {
    auto [it, added] = rules.emplace(rule->Id, rule);
    // The same object comes back when a rule's origin and destination are one partner; there is
    // nothing to merge then.
    if (added || it->second == rule) return;
    auto& ids = it->second->HostIds;
    for (const auto& id : rule->HostIds) {
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
  }

  void AddFtpAccess(xml::FtpAccess account) {
    const std::string user = account.User;
    // emplace keeps the first account of a user. The account is built again for each rule that
    // names the client, and replacing it would lose the commands AddFtpCommands has already
    // stored.
    ftpAccess.emplace(user, std::move(account));
  }

  xml::Authent Authent() const {
    xml::Authent doc;
    for (const auto& [id, entry] : instances) doc.AddInstance(entry);
    return doc;
  }
  xml::Rules Rules() const {
    xml::Rules doc;
    for (const auto& [name, rule] : rules) doc.AddRule(*rule);
    return doc;
  }
  xml::FtpAuthent GwftpAuthent() const {
    xml::FtpAuthent doc;
    for (const auto& [user, account] : ftpAccess) doc.AddAccess(account);
    return doc;
  }
};

// State of one push. MakeXML fills it by position, so the order of the members matters.
struct Cache {
  std::map<std::int64_t, ServerXMLCache> servers;
  PartnersCache instances;
  TasksCache tasks;

  // Creates an empty entry on first use. generatePackage visits each key, so merely calling this
  // for a partner can add a package to the output.
  ServerXMLCache& For(std::int64_t partner_id) { return servers[partner_id]; }
};

// The entries of the configured client, plain and SSL, which are added to every configured server.
// They carry a fixed address and port instead of the partner's own, and the admin flag.
utils::Result<std::vector<xml::Instance>> getPmclient(Context& ctx) {
  const std::string& name = ctx.Conf.Q37Conf.ClientName;
  Partner client;
  if (auto s = ctx.Tx.SelectOne(client, "SELECT * FROM partners WHERE hostid = $1", name);
      !s.ok()) {
    // A missing client is told apart from a failed query, so that the message points to the
    // configured name.
    if (db::IsNoRow(s.error()))
      return utils::Error(fmt::format("No client named '{}' found in database", name));
    return utils::Error(fmt::format("Database error: {}", s.error().message()));
  }
  auto entry = [&](const std::string& host_id, bool ssl) {
    xml::Instance i;
    i.HostId = host_id;
    i.Address = "0.0.0.0";
    i.Port = -1;
    i.IsSsl = ssl;
    i.Admin = true;
    i.IsClient = true;
    i.Key = client.Password;
    return i;
  };
  return std::vector<xml::Instance>{entry(client.HostId, false), entry(client.HostIdSsl, true)};
}

std::vector<xml::Instance> makeXMLInstances(const Partner& p) {
  xml::Instance plain;
  plain.HostId = p.HostId;
  plain.Address = p.Ip;
  plain.Port = p.PortQ37;
  plain.IsSsl = false;
  plain.IsClient = p.IsQ37Client();
  plain.Key = p.Password;
  // Address, client flag and key are shared by both entries; only the host id, port and SSL flag
  // differ.
  xml::Instance ssl = plain;
  ssl.HostId = p.HostIdSsl;
  ssl.Port = p.PortQ37Ssl;
  ssl.IsSsl = true;
  return {plain, ssl};
}

// The list inside the rule that a task belongs to, chosen by side and moment: a sender's post task
// goes to SPostTasks. Null for other values, and the caller then drops the task.
std::vector<xml::Task>* TaskList(xml::Rule& rule, const model::Task& task) {
  using model::TaskWhen;
  using model::TaskWhere;
  const bool sender = task.Where == TaskWhere::kSender;
  if (!sender && task.Where != TaskWhere::kReceiver) return nullptr;
  switch (task.When) {
    case TaskWhen::kPreTask:
      return sender ? &rule.SPreTasks : &rule.RPreTasks;
    case TaskWhen::kPostTask:
      return sender ? &rule.SPostTasks : &rule.RPostTasks;
    case TaskWhen::kErrorTask:
      return sender ? &rule.SErrorTasks : &rule.RErrorTasks;
    default:
      return nullptr;
  }
}

// The XML rule of a model rule, or none when one of its tasks is an FTP
// command (such a rule belongs to an FTP gateway account, not to a rules
// file).
utils::Result<std::shared_ptr<xml::Rule>> makexmlRule(Context& ctx, Cache& cache,
                                                      const model::Rule& r, const Partner& o,
                                                      const Partner& d) {
  ctx.Log.Infof("Generation of the XML structure for rule {}", r.Name);
  auto rule = std::make_shared<xml::Rule>();
  rule->Id = r.Name;
  rule->Comment = fmt::format("Automatically generated by Plovo Manager ({})",
                              ctx.Clock.Now().Local().RFC3339());
  rule->Mode = static_cast<std::int64_t>(r.Mode);
  rule->HostIds = {o.HostId, o.HostIdSsl, d.HostId, d.HostIdSsl};
  PM_TRY_ASSIGN(const auto* tasks, cache.tasks.For(ctx, r.Id));
  for (const auto& task : *tasks) {
    // One such task is enough, wherever it stands in the order; lists filled so far are discarded
    // with the rule.
    if (task.Type == "FTPCOMMAND") return std::shared_ptr<xml::Rule>();
    if (auto* list = TaskList(*rule, task)) list->push_back({task.Type, task.Path, task.Delay});
  }
  return rule;
}

// The FTP commands of rule `r` for the gateway account of FTP client `p`:
// receiver-side tasks store, sender-side ones retrieve.
utils::Status AddFtpCommands(Context& ctx, Cache& cache, const model::Rule& r, const Partner& p,
                             model::TaskWhere side) {
  ServerXMLCache& gateway = cache.For(p.Gwftp.Valid ? p.Gwftp.Int64 : 0);
  auto it = gateway.ftpAccess.find(p.FtpClientUsername.String);
  // The account must have been added before this call. An FTP client without one is not an error:
  // its commands are just not collected.
  if (it == gateway.ftpAccess.end()) return {};
  PM_TRY_ASSIGN(const auto* tasks, cache.tasks.For(ctx, r.Id));
  for (const auto& task : *tasks) {
    if (task.Type != "FTPCOMMAND" || task.Where != side) continue;
    if (side == model::TaskWhere::kReceiver) {
      // With several matching tasks the last one read wins, also across rules, because an account
      // holds one store command and one retrieve command.
      it->second.StoreCmd = task.Path;
      it->second.StoreDelay = task.Delay;
    } else {
      it->second.RetrieveCmd = task.Path;
      it->second.RetrieveDelay = task.Delay;
    }
    it->second.AddAccount(r.Name);
  }
  return {};
}

// Walks the rules once and spreads each over the servers it concerns: instances and gateway
// accounts first, then the XML rule, then FTP commands, which need the account to exist.
utils::Status makeXMLStructure(Context& ctx, Cache& cache) {
  std::vector<model::Rule> rules;
  if (auto s = ctx.Tx.Select(rules, "SELECT * FROM rules"); !s.ok()) {
    ctx.Log.Errorf("Cannot get rules from database: {}", s.error().message());
    return s.error();
  }
  // Only the success of this call matters here: a key it rejects stops the push before any rule is
  // processed, even if no password needs encrypting.
  PM_TRY(q37::NewDesKey(ctx.Conf.Q37Conf.DesKey));
  auto client = getPmclient(ctx);
  if (!client.ok()) return client.error().Wrap("Cannot get Plovo Q37 client from database");

  for (const auto& r : rules) {
    // Skipped before its partners are read, so a noop rule alone does not bring a server into the
    // output.
    if (r.Mode == q37::RuleMode::kNoop) {
      ctx.Log.Debugf("Rule id {} is a noop rule, it is ignored", r.Id);
      continue;
    }
    ctx.Log.Debugf("Processing rule {} ({})", r.Name, r.Id);
    PM_TRY_ASSIGN(const Partner* o, cache.instances.Get(r.OriginId));
    PM_TRY_ASSIGN(const Partner* d, cache.instances.Get(r.DestinationId));
    for (const Partner* p : {o, d}) {
      ctx.Log.Infof("Generation of the XML structure for instances {} and {}", p->HostId,
                    p->HostIdSsl);
      if (p->Type != PartnerType::kFtp && p->Type != PartnerType::kSftp) {
        for (const auto& entry : makeXMLInstances(*p)) {
          ctx.Log.Debugf("considering instance {}", entry.HostId);
          // Each configured end learns about both ends. With two Q37 servers, 3 and 5, each holds
          // four partner entries plus two for the client, six in all if the host ids differ. If 5
          // were an FTP partner, server 3 would hold four.
          for (const Partner* end : {o, d}) {
            if (!IsConfiguredServer(*end)) continue;
            ServerXMLCache& server = cache.For(end->Id);
            server.AddInstance(entry);
            // Added again after each partner entry, so the client's own entry wins when a partner
            // has the same host id.
            for (const auto& c : *client) server.AddInstance(c);
          }
        }
      } else if (IsFtpClientOnly(*p)) {
        // The clear password, opened by the partner's read.
        xml::FtpAccess account = p->AsFtpAccess();
        // Replaces the clear password before the account is stored, so only the encrypted form
        // reaches the document.
        PM_TRY_ASSIGN(account.Password,
                      q37::EncryptPassword(ctx.Conf.Q37Conf.DesKey, account.Password));
        cache.For(p->Gwftp.Valid ? p->Gwftp.Int64 : 0).AddFtpAccess(std::move(account));
      }
    }
    auto rule = makexmlRule(ctx, cache, r, *o, *d);
    if (!rule.ok()) {
      ctx.Log.Errorf("cannot create XML structure for rule '{}': {}", r.Name,
                     rule.error().message());
      return rule.error();
    }
    // A null rule is one with FTP commands: it is left out of the rules files and handled by the
    // calls below.
    if (*rule) {
      if (IsConfiguredServer(*o)) cache.For(o->Id).AddRule(*rule);
      if (IsConfiguredServer(*d)) cache.For(d->Id).AddRule(*rule);
    }
    // An origin puts files on the gateway, hence the store side; a destination fetches them, hence
    // the retrieve side.
    if (IsFtpClient(*o)) PM_TRY(AddFtpCommands(ctx, cache, r, *o, model::TaskWhere::kReceiver));
    if (IsFtpClient(*d)) PM_TRY(AddFtpCommands(ctx, cache, r, *d, model::TaskWhere::kSender));
  }
  return {};
}

// Appends packages in ascending partner id. The later steps work from this list, so a server
// skipped here gets no file from them either.
utils::Status generatePackage(Context& ctx, Cache& cache) {
  ctx.Log.Info("Writing XML configuration files");
  for (const auto& [id, server] : cache.servers) {
    // Gateways reached only through an FTP client's account may be read here for the first time,
    // with the same check on their secrets.
    PM_TRY_ASSIGN(const Partner* p, cache.instances.Get(id));
    if (p->IsExternal) continue;
    // Rows written by SQL skip the partners' validation; the host id names
    // the archive and a member.
    if (!model::SafeHostId(p->HostId)) {
      return utils::Error(fmt::format(
          "The host id '{}' of partner {} cannot name a configuration file", p->HostId, p->Id));
    }
    ConfPackage package{p->Id, p->HostId, {}};
    package.addFile("authent.xml", xml::ToXml(server.Authent()));
    package.addFile(p->HostId + ".rules.xml", xml::ToXml(server.Rules()));
    // The accounts file exists only for servers with at least one account.
    if (!server.ftpAccess.empty())
      package.addFile("gwftp_authent.xml", xml::ToXml(server.GwftpAuthent()));
    ctx.Packages.push_back(std::move(package));
  }
  return {};
}

}  // namespace

// Works in two phases: everything is accumulated first, and packages are written only if that
// succeeds, since later rules can still change any server's documents.
utils::Status MakeXML(Context& ctx) {
  ctx.Log.Info("Generating XML configuration");
  Cache cache{{}, PartnersCache(ctx.Tx), {}};
  if (auto s = makeXMLStructure(ctx, cache); !s.ok()) {
    ctx.Log.Errorf("Could not Generate XML: {}", s.error().message());
    return s;
  }
  return generatePackage(ctx, cache);
}

}  // namespace pm::push
