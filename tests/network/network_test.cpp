#include "model/network.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/network/fixture.h"
#include "tests/support/assert_ok.h"

namespace pm::networktest {
namespace {

using Edges = std::vector<utils::Edge>;
using Ids = std::vector<std::int64_t>;
using K = NetworkDbTest::Kind;

utils::Edge E(std::int64_t a, std::int64_t b, int c) { return {a, b, 1, c}; }

class NetworkGraphTest : public NetworkDbTest {
 protected:
  utils::Graph Build() {
    auto g = model::BuildGraph(*map_);
    PM_EXPECT_OK(g);
    return g.ok() ? std::move(*g) : utils::Graph();
  }
};

TEST_F(NetworkGraphTest, EdgesFollowTheSitesPartnersAndRoutesInOrder) {
  struct Case {
    const char* name;
    std::function<void(db::Executor&)> setup;
    Edges want;
  };
  const Case cases[] = {
      {"point-to-point site with a client relay",
       [](db::Executor& ex) {
         AddSite(ex, {.id = 1, .cc_relay = 12});
         AddPartner(ex, 11, 1, K::kClient);
         AddPartner(ex, 12, 1, K::kServer);
         AddPartner(ex, 13, 1, K::kServer);
       },
       {E(11, 12, 1), E(11, 13, 1), E(12, 11, 2), E(12, 13, 0), E(13, 12, 0)}},
      {"site neither point to point nor with a gateway",
       [](db::Executor& ex) {
         AddSite(ex, {.id = 1, .int_ptp = false});
         AddPartner(ex, 11, 1, K::kClient);
         AddPartner(ex, 12, 1, K::kServer);
       },
       {E(11, 0, 1), E(12, 0, 0)}},
      {"internal gateway; a client and server counts as a server",
       [](db::Executor& ex) {
         AddSite(ex, {.id = 1, .int_ptp = false, .int_gateway = 12});
         AddPartner(ex, 11, 1, K::kClient);
         AddPartner(ex, 12, 1, K::kServer);
         AddPartner(ex, 13, 1, K::kClientServer);
         AddPartner(ex, 14, 1, K::kGwsftp);
       },
       {E(11, 12, 1), E(12, 13, 0), E(12, 14, 0), E(13, 12, 0), E(14, 12, 0)}},
      {"file partners hang on their gateways, or on 0 without one",
       [](db::Executor& ex) {
         AddSite(ex, {.id = 1});
         AddPartner(ex, 11, 1, K::kFtp);
         AddPartner(ex, 12, 1, K::kGwftp);
         AddPartner(ex, 13, 1, K::kFtp, 12);
         AddPartner(ex, 14, 1, K::kSftp, 15);
         AddPartner(ex, 15, 1, K::kGwsftp);
       },
       {E(11, 0, 1), E(0, 11, 2), E(12, 15, 0), E(13, 12, 1), E(12, 13, 2), E(14, 15, 1),
        E(15, 14, 2), E(15, 12, 0)}},
      {"partners without site or of another type get no site edges",
       [](db::Executor& ex) {
         AddSite(ex, {.id = 1});
         AddPartner(ex, 11, std::nullopt, K::kServer);
         AddPartner(ex, 12, 7, K::kServer);
         PM_ASSERT_OK(
             ex.Exec("insert into partners (id, site_id, type, is_client, is_server, "
                     "hostid, hostidssl) values (13, 1, 'q37', false, false, 'p13', 's13')"));
         AddPartner(ex, 14, 1, K::kServer);
       },
       {E(14, 13, 0)}},
      {"gateway sites, twice linked",
       [](db::Executor& ex) {
         AddSite(ex, {.id = 1, .ext_ptp = false, .ext_gateway = 11});
         AddSite(ex, {.id = 2, .ext_ptp = false, .ext_gateway = 21});
         AddRoute(ex, 1, 2, 1);
         AddRoute(ex, 2, 1, 0);
       },
       {E(11, 21, 1), E(21, 11, 2), E(21, 11, 0), E(11, 21, 0)}},
      {"point-to-point sites: clients only open, file partners never",
       [](db::Executor& ex) {
         AddSite(ex, {.id = 1, .int_ptp = false, .int_gateway = 99});
         AddSite(ex, {.id = 2});
         AddPartner(ex, 21, 2, K::kServer);
         AddPartner(ex, 22, 2, K::kClient);
         AddPartner(ex, 23, 2, K::kFtp, 99);
         AddPartner(ex, 99, 2, K::kServer);  // site 1's gateway, wherever it belongs
         AddRoute(ex, 1, 2, 1);
       },
       {E(21, 99, 0), E(22, 21, 1), E(22, 99, 1), E(23, 99, 1), E(99, 23, 2), E(99, 21, 0),
        // the members of site 1 (its gateway) by the members of site 2
        E(99, 21, 1), E(21, 99, 2), E(22, 99, 2), E(99, 99, 1), E(99, 99, 2)}},
      {"one point-to-point site towards a gateway site",
       [](db::Executor& ex) {
         AddSite(ex, {.id = 1, .ext_ptp = false, .ext_gateway = 11});
         AddSite(ex, {.id = 2});
         AddSite(ex, {.id = 3, .int_ptp = false, .int_gateway = 31});
         AddPartner(ex, 21, 2, K::kClient);
         AddPartner(ex, 22, 2, K::kServer);
         AddPartner(ex, 23, 2, K::kSftp, 22);
         AddRoute(ex, 1, 2, 1);  // site 2 is the second end: its code is reversed
         AddRoute(ex, 3, 1, 1);  // site 3 reaches gateway 11 through its own gateway
       },
       {E(21, 22, 1), E(23, 22, 1), E(22, 23, 2), E(21, 11, 2), E(22, 11, 2),
        E(11, 22, 1),                  // route 1-2
        E(11, 31, 2), E(31, 11, 1)}},  // route 3-1
      {"routes naming a missing site are left out",
       [](db::Executor& ex) {
         AddSite(ex, {.id = 1, .ext_ptp = false, .ext_gateway = 11});
         AddRoute(ex, 1, 9, 0);
         AddRoute(ex, 9, 1, 0);
       },
       {}},
  };
  for (const auto& c : cases) {
    SetUp();
    c.setup(*map_);
    EXPECT_EQ(Build().Edges(), c.want) << c.name;
  }
}

TEST_F(NetworkGraphTest, RoutesPassGatewaysAndRelaysWithConnectionCodesBothWays) {
  AddSite(*map_, {.id = 1,
                  .int_ptp = false,
                  .int_gateway = 12,
                  .ext_ptp = false,
                  .ext_gateway = 12,
                  .cc_relay = 12});
  AddSite(*map_,
          {.id = 2, .int_ptp = false, .int_gateway = 21, .ext_ptp = false, .ext_gateway = 21});
  AddPartner(*map_, 11, 1, K::kClient);
  AddPartner(*map_, 12, 1, K::kServer);
  AddPartner(*map_, 21, 2, K::kServer);
  AddPartner(*map_, 22, 2, K::kServer);
  AddPartner(*map_, 23, 2, K::kFtp, 24);
  AddPartner(*map_, 24, 2, K::kGwftp);
  AddRoute(*map_, 1, 2, 1);
  utils::Graph g = Build();

  EXPECT_EQ(g.Routes(11, 22), (Ids{11, 12, 21, 22}));
  EXPECT_EQ(g.Routes(11, 23), (Ids{11, 12, 21, 24, 23}));
  EXPECT_EQ(g.Routes(22, 11), (Ids{22, 21, 12, 11}));
  EXPECT_EQ(g.Routes(23, 11), (Ids{23, 24, 21, 12, 11}));
  EXPECT_EQ(g.Routes(22, 22), (Ids{22}));
  EXPECT_EQ(g.Routes(22, 77), Ids{});

  const struct {
    std::int64_t a, b;
    int want;
  } hops[] = {{11, 12, 1}, {12, 21, 1}, {21, 22, 0}, {21, 24, 0}, {24, 23, 2},
              {12, 11, 2}, {21, 12, 2}, {22, 21, 0}, {23, 24, 1}};
  for (const auto& h : hops) {
    auto e = g.GetEdge(h.a, h.b);
    PM_ASSERT_OK(e) << h.a << "->" << h.b;
    EXPECT_EQ(e->vert1, h.a);
    EXPECT_EQ(e->vert2, h.b);
    EXPECT_EQ(model::ConnectionOf(*e), h.want) << h.a << "->" << h.b;
  }
  auto none = g.GetEdge(11, 23);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "Edge from 11 to 23 not found");
}

TEST_F(NetworkGraphTest, EveryClientReachesTheSiteThroughItsRelay) {
  AddSite(*map_, {.id = 1, .cc_relay = 12});
  AddPartner(*map_, 11, 1, K::kClient);
  AddPartner(*map_, 12, 1, K::kServer);
  AddPartner(*map_, 13, 1, K::kServer);
  utils::Graph g = Build();
  EXPECT_EQ(g.Routes(13, 11), (Ids{13, 12, 11}));
  EXPECT_EQ(g.Routes(11, 13), (Ids{11, 13}));
}

TEST_F(NetworkGraphTest, RoutesNeverPassThroughAnAbsentGateway) {
  // Site 2 lacks its external gateway: sites 1 and 3 both link to vertex 0.
  AddSite(*map_, {.id = 1});
  AddSite(*map_, {.id = 2, .ext_ptp = false});
  AddSite(*map_, {.id = 3});
  AddPartner(*map_, 11, 1, K::kServer);
  AddPartner(*map_, 31, 3, K::kServer);
  AddRoute(*map_, 1, 2, 0);
  AddRoute(*map_, 3, 2, 0);
  utils::Graph g = Build();
  ASSERT_TRUE(g.HasVertex(0));
  EXPECT_EQ(g.Routes(11, 31), Ids{});

  // A real route of the same length is found instead.
  AddSite(*map_, {.id = 4});
  AddPartner(*map_, 41, 4, K::kServer);
  AddRoute(*map_, 1, 4, 0);
  AddRoute(*map_, 4, 3, 0);
  EXPECT_EQ(Build().Routes(11, 31), (Ids{11, 41, 31}));
}

TEST_F(NetworkGraphTest, EmptyTablesGiveAGraphWithoutVertices) {
  utils::Graph g = Build();
  EXPECT_EQ(g.VertexCount(), 0u);
  EXPECT_EQ(g.Routes(1, 1), Ids{});
  EXPECT_FALSE(g.GetEdge(1, 2).ok());
}

TEST_F(NetworkGraphTest, AGraphBuiltInATransactionSeesItsUncommittedRows) {
  AddSite(*map_, {.id = 1});
  AddPartner(*map_, 11, 1, K::kServer);
  auto tx = Begin();
  ASSERT_NE(tx, nullptr);
  AddPartner(*tx, 12, 1, K::kServer);

  auto inside = model::GetNetworkGraph(tx.get());
  PM_ASSERT_OK(inside);
  EXPECT_EQ(inside->Routes(11, 12), (Ids{11, 12}));
  auto outside = model::GetNetworkGraph();
  PM_ASSERT_OK(outside);
  EXPECT_FALSE(outside->HasVertex(12));
  PM_EXPECT_OK(model::RebuildNetworkGraph(tx.get()));
}

TEST_F(NetworkGraphTest, AFailedReadEndsTheBuild) {
  auto tx = Begin();
  ASSERT_NE(tx, nullptr);
  PM_ASSERT_OK(tx->Exec("alter table routes rename to routes_gone"));
  auto g = model::BuildGraph(*tx);
  ASSERT_FALSE(g.ok());
  EXPECT_NE(g.error().message().find("routes"), std::string::npos) << g.error().message();
  EXPECT_FALSE(model::RebuildNetworkGraph(tx.get()).ok());
}

}  // namespace
}  // namespace pm::networktest
