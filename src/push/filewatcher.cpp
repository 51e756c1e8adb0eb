// The second step: "spooleddaemon.xml" for each packaged server that
// originates the rules of file-watched flows.
#include <fmt/format.h>

#include <map>

#include "model/flow.h"
#include "model/partner.h"
#include "push/push.h"
#include "q37/xml/writer.h"

namespace pm::push {
namespace {

// One file watcher: the rules of one name that leave the server for one flow.
struct WatchRow {
  std::string Rule;
  std::string Flow;
  // Partner ids of the destinations, ascending. Rules that share a flow and a name are folded into
  // one row, so two such rules to partners 9 and 4 give {4, 9}.
  std::vector<std::int64_t> Dest;
  model::FilewatcherParams Params;

  static const db::RecordDesc& Describe() {
    static const auto desc =
        db::RecordDesc::Of<WatchRow>("WatchRow", {
                                                     PM_FIELD(WatchRow, Rule),
                                                     PM_FIELD(WatchRow, Flow),
                                                     PM_FIELD(WatchRow, Dest),
                                                     PM_FIELD(WatchRow, Params),
                                                 });
    return desc;
  }
};

// Ordered so that one model always gives one document.
constexpr const char* kWatchQuery =
    "SELECT r.name AS rule, f.name AS flow, "
    "array_agg(r.destination_id ORDER BY r.destination_id) AS dest, f.filewatcher_params AS params "
    "FROM rules r JOIN flows f ON r.flow_id = f.id "
    "WHERE f.filewatcher AND r.origin_id = $1 AND r.origin_id = f.origin_id "
    "GROUP BY f.id, r.name ORDER BY f.id, r.name";

}  // namespace

// Needs the packages that MakeXML put in ctx.Packages, and adds to them in place. A failed read
// ends the step, and packages handled earlier keep their new file.
utils::Status addFilewatcherConf(Context& ctx) {
  std::map<std::int64_t, model::Partner> partners;
  // Reads a partner once for all packages. The returned pointers stay valid as the map grows,
  // since std::map does not move its elements on insertion.
  auto partner = [&](std::int64_t id) -> utils::Result<const model::Partner*> {
    if (auto it = partners.find(id); it != partners.end()) return &it->second;
    model::Partner p;
    PM_TRY(ctx.Tx.Get(p, id));
    return &partners.emplace(id, std::move(p)).first->second;
  };

  for (auto& package : ctx.Packages) {
    std::vector<WatchRow> rows;
    // Rules whose origin differs from their flow's origin are left out, so a relay further along
    // the route gets no watcher for that flow.
    PM_TRY(ctx.Tx.Select(rows, kWatchQuery, package.PartnerID));
    // A server with no watched flow gets no document at all, rather than an empty one.
    if (rows.empty()) continue;
    ctx.Log.Infof("Adding filewatcher configuration for {}", package.HostID);
    q37::xml::Writer w(4);
    w.Start("spooleddaemon");
    w.Text("stopfile", fmt::format("data/{}/log/filewatcher.stop", package.HostID));
    for (const auto& row : rows) {
      w.Start("spooled");
      w.Text("name", row.Flow);
      for (std::int64_t id : row.Dest) {
        PM_TRY_ASSIGN(const model::Partner* to, partner(id));
        // The flow's TLS setting picks which of the partner's two host ids is named, the same way
        // for each destination in the row.
        w.Text("to", row.Params.Tls ? to->HostIdSsl : to->HostId);
      }
      w.Text("rule", row.Rule);
      w.Text("statusfile", fmt::format("data/{}/log/fw_{}.status.json", package.HostID, row.Flow));
      w.Text("directory", row.Params.Directory);
      // An empty pattern becomes one that matches any name.
      w.Text("regex", row.Params.Regex.empty() ? ".*" : row.Params.Regex);
      w.Bool("recursive", row.Params.Recursive);
      w.Int("elapse", 1000);
      w.Bool("submit", row.Params.Async);
      w.Bool("parallel", true);
      w.Int("limitParallel", 0);
      w.Text("info", "");
      w.Text("plovo", "");
      w.Int("elapsePlovo", 0);
      w.End();
    }
    package.addFile("spooleddaemon.xml", w.Finish());
  }
  return {};
}

}  // namespace pm::push
