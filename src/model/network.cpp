/*
 * Derives the edges of the transfer graph from the sites, partners and routes. BuildGraph loads
 * the rows; Builder indexes them, adds the hops inside the sites, then those of the routes, and
 * gives up the finished graph. Each edge carries the code of the end that opens the connection,
 * and ReverseConnection turns it round for the way back. Partners are handed around as indexes
 * into the loaded vector, which must not change while Builder works.
 */
#include "model/network.h"

#include <unordered_map>
#include <vector>

#include "db/column_types.h"
#include "db/database.h"
#include "model/enums.h"
#include "model/route.h"
#include "model/site.h"

namespace pm::model {
namespace {

// What the build reads of a partner: its place in the network only, so that
// building needs neither the secrets nor the DES key that opens them.
struct Member {
  std::int64_t Id = 0;
  db::NullInt64 SiteId;
  PartnerType Type = PartnerType::kUnknown;
  bool IsClient = false;
  bool IsServer = false;
  db::NullInt64 Gwftp;
  db::NullInt64 SftpGateway;

  static const db::RecordDesc& Describe() {
    static const auto desc = db::RecordDesc::Of<Member>(
        "Partner", {
                       PM_FIELD(Member, Id),
                       PM_FIELD(Member, SiteId).Column("site_id"),
                       PM_FIELD(Member, Type),
                       PM_FIELD(Member, IsClient).Column("is_client"),
                       PM_FIELD(Member, IsServer).Column("is_server"),
                       PM_FIELD(Member, Gwftp),
                       PM_FIELD(Member, SftpGateway).Column("sftp_gateway"),
                   });
    return desc;
  }

  // A Q37 partner that is both client and server counts as a server, so Client and Server never
  // hold together.
  bool Client() const { return Type == PartnerType::kQ37 && IsClient && !IsServer; }
  bool FilePartner() const { return Type == PartnerType::kFtp || Type == PartnerType::kSftp; }
  bool Server() const {
    return (Type == PartnerType::kQ37 && IsServer) || Type == PartnerType::kGwftp ||
           Type == PartnerType::kGwsftp;
  }
};

constexpr std::string_view kMembersQuery =
    "SELECT id, site_id, type, is_client, is_server, gwftp, sftp_gateway FROM partners";

// An absent gateway, relay or site counts as 0.
std::int64_t Value(const db::NullInt64& v) { return v.Valid ? v.Int64 : 0; }

using Indexes = std::vector<std::size_t>;

// Keeps references to the two vectors, so both must outlive it.
class Builder {
 public:
  Builder(const std::vector<Site>& sites, const std::vector<Member>& partners)
      : sites_(sites), partners_(partners) {
    for (std::size_t i = 0; i < partners.size(); ++i) {
      // Partners without a site are filed under 0. The index by id also holds lists, so that
      // Members can return an entry of either index.
      by_site_[Value(partners[i].SiteId)].push_back(i);
      by_id_[partners[i].Id].push_back(i);
    }
    for (std::size_t i = 0; i < sites.size(); ++i) site_by_id_.try_emplace(sites[i].Id, i);
  }

  void AddSite(const Site& s) {
    for (std::size_t pi : OfSite(s.Id)) AddSitePartner(s, pi);
  }

  void AddRoute(const Route& r) {
    const Site* s1 = SiteById(r.Site1);
    const Site* s2 = SiteById(r.Site2);
    // Only rows written around validation can name a missing site.
    if (!s1 || !s2) return;
    const int c = r.Connection;
    const int rc = ReverseConnection(c);
    // Two gateways get one edge each way: a route of code 1 gives 1 from the gateway of Site1 and
    // 2 on the way back.
    if (!s1->ExtPtp && !s2->ExtPtp) {
      Add(Value(s1->ExtGateway), Value(s2->ExtGateway), c);
      Add(Value(s2->ExtGateway), Value(s1->ExtGateway), rc);
    } else if (s1->ExtPtp && s2->ExtPtp) {
      for (std::size_t pi : Members(*s1)) {
        const Member& p = partners_[pi];
        for (std::size_t qi : Members(*s2)) {
          const Member& q = partners_[qi];
          // No edge is added that ends in a client: a client p and a server q get only the one
          // from p to q, and two clients get none.
          if (p.FilePartner() || q.FilePartner()) continue;
          if (!q.Client()) Add(p.Id, q.Id, c);
          if (!p.Client()) Add(q.Id, p.Id, rc);
        }
      }
    } else {
      // x is the point to point site, g the gateway of the other one, and t the code from x
      // towards g. When Site2 is x and the route has code 1, t is 2 and rt is 1: in both
      // directions the gateway opens the connection.
      const Site& x = s1->ExtPtp ? *s1 : *s2;
      const Site& y = s1->ExtPtp ? *s2 : *s1;
      const std::int64_t g = Value(y.ExtGateway);
      const int t = s1->ExtPtp ? c : rc;
      const int rt = ReverseConnection(t);
      if (x.IntPtp) {
        for (std::size_t pi : OfSite(x.Id)) {
          const Member& p = partners_[pi];
          if (p.FilePartner()) continue;
          Add(p.Id, g, t);
          if (!p.Client()) Add(g, p.Id, rt);
        }
      } else {
        Add(g, Value(x.IntGateway), rt);
        Add(Value(x.IntGateway), g, t);
      }
    }
  }

  utils::Graph Finish() && {
    graph_.Build(true);
    // Without this a path could run through 0 and join partners that have nothing in common but a
    // missing gateway.
    graph_.ForbidTransit(0);
    return std::move(graph_);
  }

 private:
  void Add(std::int64_t a, std::int64_t b, int connection) { graph_.AddEdge(a, b, connection); }

  void AddSitePartner(const Site& s, std::size_t pi) {
    const Member& p = partners_[pi];
    const std::int64_t gateway = Value(s.IntGateway);
    if (p.Client()) {
      // A client opens its connections itself, hence code 1. Behind a gateway it gets the single
      // edge to it, and when the gateway is absent that edge leads to 0.
      if (!s.IntPtp) {
        Add(p.Id, gateway, 1);
        return;
      }
      for (std::size_t qi : OfSite(s.Id)) {
        const Member& q = partners_[qi];
        if (!q.Client() && !q.FilePartner()) Add(p.Id, q.Id, 1);
      }
    } else if (p.Type == PartnerType::kFtp) {
      // Code 1 on the way out and 2 on the way back say the same thing: the FTP partner opens the
      // connection to its gateway.
      Add(p.Id, Value(p.Gwftp), 1);
      Add(Value(p.Gwftp), p.Id, 2);
    } else if (p.Type == PartnerType::kSftp) {
      Add(p.Id, Value(p.SftpGateway), 1);
      Add(Value(p.SftpGateway), p.Id, 2);
    } else if (p.Server()) {
      // The relay can hand files to the clients of its site; code 2 leaves it to the client to
      // open the connection.
      if (p.Id == Value(s.CcRelay)) {
        for (std::size_t qi : OfSite(s.Id)) {
          if (partners_[qi].Client()) Add(p.Id, partners_[qi].Id, 2);
        }
      }
      // The internal gateway is linked to the other servers of its site, as each server is in a
      // point to point site. The test on qi keeps a partner from getting an edge to itself.
      if (s.IntPtp || gateway == p.Id) {
        for (std::size_t qi : OfSite(s.Id)) {
          const Member& q = partners_[qi];
          if (!q.Client() && !q.FilePartner() && qi != pi) Add(p.Id, q.Id, 0);
        }
      } else {
        Add(p.Id, gateway, 0);
      }
    }
  }

  // The partners of the site, in list order; the site id 0 also gives the
  // partners without site.
  const Indexes& OfSite(std::int64_t site_id) const { return Find(by_site_, site_id); }

  // The site's own partners when they reach each other directly, else its
  // internal gateway, wherever that partner belongs.
  const Indexes& Members(const Site& s) const {
    return s.IntPtp ? OfSite(s.Id) : Find(by_id_, Value(s.IntGateway));
  }

  const Site* SiteById(std::int64_t id) const {
    auto it = site_by_id_.find(id);
    return it == site_by_id_.end() ? nullptr : &sites_[it->second];
  }

  static const Indexes& Find(const std::unordered_map<std::int64_t, Indexes>& m, std::int64_t key) {
    // Static, so that the reference returned for an unknown key stays valid after the call.
    static const Indexes kNone;
    auto it = m.find(key);
    return it == m.end() ? kNone : it->second;
  }

  const std::vector<Site>& sites_;
  const std::vector<Member>& partners_;
  std::unordered_map<std::int64_t, Indexes> by_site_;
  std::unordered_map<std::int64_t, Indexes> by_id_;
  std::unordered_map<std::int64_t, std::size_t> site_by_id_;
  utils::Graph graph_;
};

}  // namespace

// 3 - 1 gives 2 and 3 - 2 gives 1, while 0 gives 3, which the remainder brings back to 0. Adding 3
// keeps the result from being negative for larger input: 4 gives -1, then 2.
int ReverseConnection(int connection) { return ((3 - connection) % 3 + 3) % 3; }

utils::Result<utils::Graph> BuildGraph(db::Executor& ex) {
  std::vector<Site> sites;
  std::vector<Member> partners;
  std::vector<Route> routes;
  PM_TRY(ex.Select(sites, "SELECT * FROM sites"));
  PM_TRY(ex.Select(partners, kMembersQuery));
  PM_TRY(ex.Select(routes, "SELECT * FROM routes"));
  Builder b(sites, partners);
  for (const Site& s : sites) b.AddSite(s);
  for (const Route& r : routes) b.AddRoute(r);
  return std::move(b).Finish();
}

utils::Result<utils::Graph> GetNetworkGraph(db::Executor* ex) {
  if (ex) return BuildGraph(*ex);
  db::TableMap* map = db::ProcessMap();
  if (!map) return utils::Error("the database is not initialized");
  return BuildGraph(*map);
}

utils::Status RebuildNetworkGraph(db::Executor* ex) {
  PM_TRY(GetNetworkGraph(ex));
  return {};
}

}  // namespace pm::model
