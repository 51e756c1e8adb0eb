// The fourth step: the deployment command run once for each non-external
// final destination of the flows built on the diffusion template, farthest
// from the console's client first, one at a time.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "model/network.h"
#include "model/partner.h"
#include "push/push.h"

namespace pm::push {
namespace {

// One deployment.
struct option {
  std::string To;    // destination of the flow's first rule
  std::string Rule;  // name of that rule
  std::int64_t DestId = 0;
  std::string Destination;  // host id of the final destination
  std::int64_t Dist = 0;    // partners on the route from the client, both ends; 0: none

  static const db::RecordDesc& Describe() {
    static const auto desc =
        db::RecordDesc::Of<option>("option", {
                                                 PM_FIELD(option, To),
                                                 PM_FIELD(option, Rule),
                                                 PM_FIELD(option, DestId),
                                                 PM_FIELD(option, Destination),
                                                 PM_FIELD(option, Dist).NotStored(),
                                             });
    return desc;
  }
};

// Ordered so that equal distances always deploy in one order.
constexpr const char* kDiffusionQuery =
    "SELECT p_to.hostid AS \"to\", r.name AS rule, p_dest.id AS destid, p_dest.hostid AS "
    "destination "
    "FROM flows f "
    "JOIN templates t ON f.template = t.id AND t.name = $1 "
    "JOIN rules r ON r.flow_id = f.id AND r.\"order\" = 1 "
    "JOIN partners p_to ON p_to.id = r.destination_id "
    "JOIN flow_dest fd ON fd.flow_id = f.id "
    "JOIN partners p_dest ON p_dest.id = fd.partner_id "
    "WHERE NOT p_dest.is_external "
    "ORDER BY f.id, p_dest.id";

utils::Result<model::Partner> getClient(Context& ctx) {
  const std::string& name = ctx.Conf.Q37Conf.ClientName;
  if (name.empty()) {
    return utils::Error(
        "no Plovo Q37 Client found in configuration file. Configuration installation is skipped");
  }
  model::Partner client;
  PM_TRY(ctx.Tx.SelectOne(client, "SELECT * FROM partners WHERE hostid=$1 OR hostidssl=$1", name));
  return client;
}

utils::Result<std::vector<option>> getOptions(Context& ctx) {
  std::vector<option> options;
  if (auto s = ctx.Tx.Select(options, kDiffusionQuery, ctx.Conf.Q37Conf.DiffusionRule); !s.ok()) {
    ctx.Log.Error(s.error().message());
    return s.error();
  }
  return options;
}

}  // namespace

utils::Status SendConf(Context& ctx) {
  ctx.Log.Info("Sending conf");
  const std::string& command = ctx.Conf.Q37Conf.Q37Cmd;
  PM_TRY_ASSIGN(const model::Partner client, getClient(ctx));
  PM_TRY_ASSIGN(auto options, getOptions(ctx));
  PM_TRY_ASSIGN(utils::Graph graph, model::GetNetworkGraph(&ctx.Tx));
  for (auto& o : options)
    o.Dist = static_cast<std::int64_t>(graph.Routes(client.Id, o.DestId).size());
  std::stable_sort(options.begin(), options.end(),
                   [](const option& a, const option& b) { return a.Dist > b.Dist; });

  std::set<std::string> archived;
  for (const auto& package : ctx.Packages) archived.insert(package.HostID);
  std::size_t failed = 0;
  for (const auto& o : options) {
    // A destination that got no archive would be sent a file that does
    // not exist, or an older one of the same name.
    if (!archived.contains(o.Destination)) {
      ctx.Log.Errorf("No configuration archive was written for {}: its deployment is skipped",
                     o.Destination);
      ++failed;
      continue;
    }
    const std::string path = ArchivePath(ctx, o.Destination);
    ctx.Log.Infof("Running: {} {} send -to {} -file {} -rule {} -property", command, client.HostId,
                  o.To, path, o.Rule);
    const std::vector<std::string> args = {client.HostId, "send",  "-to",  o.To,       "-file",
                                           path,          "-rule", o.Rule, "-property"};
    // Logged a line at a time: the two outputs share one pipe, so a read
    // may hold lines of both, or part of one.
    std::string pending;
    auto ran = ctx.Runner.Run(command, args, [&](std::string_view chunk) {
      pending.append(chunk);
      std::size_t start = 0;
      for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
        if (nl > start) ctx.Log.Info(pending.substr(start, nl - start));
      }
      pending.erase(0, start);
    });
    if (!pending.empty()) ctx.Log.Info(pending);
    if (!ran.ok()) {
      ctx.Log.Error(ran.error().message());
      ++failed;
    }
  }
  if (failed > 0)
    return utils::Error(fmt::format("{} of {} deployments failed", failed, options.size()));
  return {};
}

}  // namespace pm::push
