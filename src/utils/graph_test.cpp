/*
 * Checks route search and edge lookup on small graphs written out as edge lists. The order of
 * edges in each list matters, since it decides between routes of equal length, so reordering a
 * list can change the expected result. Make fills and builds a graph, and the table-driven tests
 * then query it and report the case name on a mismatch.
 */
#include "utils/graph.h"

#include <gtest/gtest.h>

#include <tuple>

#include "tests/support/assert_ok.h"

namespace pm::utils {
namespace {

using Ids = std::vector<std::int64_t>;

// All are nonzero, which leaves 0 free as the forbidden vertex further down.
constexpr std::int64_t A = 1, B = 2, C = 3, D = 4, E = 5, F = 6;

// Each tuple is from, to and label. Labels do not affect routes, so the route cases can mostly
// leave them 0.
Graph Make(std::initializer_list<std::tuple<std::int64_t, std::int64_t, int>> edges,
           bool directed = true) {
  Graph g;
  for (auto [a, b, c] : edges) g.AddEdge(a, b, c);
  g.Build(directed);
  return g;
}

// The graph is held by value and stays mutable, because Routes writes its search state into it.
struct RouteCase {
  const char* name;
  Graph graph;
  std::int64_t from, to;
  Ids want;
};

TEST(Graph, ShortestRoutesFollowTheHeapsTieRules) {
  RouteCase cases[] = {
      {"to itself", Make({{A, B, 0}}), A, A, {A}},
      {"a target without incoming edge", Make({{A, B, 0}}), B, B, {B}},
      {"no vertex to itself", Make({{A, B, 0}}), C, C, {}},
      {"unknown start", Make({{A, B, 0}}), C, B, {}},
      {"first neighbour wins", Make({{A, B, 0}, {A, C, 0}, {B, D, 0}, {C, D, 0}}), A, D, {A, B, D}},
      // The heap hands out B, E, C: E reaches F before C does.
      {"heap order, not first in first out",
       Make({{A, B, 0}, {A, C, 0}, {A, E, 0}, {C, F, 0}, {E, F, 0}}),
       A,
       F,
       {A, E, F}},
      {"fewest hops",
       Make({{A, B, 0}, {B, C, 0}, {C, D, 0}, {A, E, 0}, {E, D, 0}}),
       A,
       D,
       {A, E, D}},
      {"unreachable", Make({{A, B, 0}, {C, B, 0}}), A, C, {}},
      {"edges are directed", Make({{A, B, 0}, {C, B, 0}}), B, A, {}},
      {"undirected graphs link both ways", Make({{A, B, 0}, {C, B, 0}}, false), A, C, {A, B, C}},
      {"empty graph", Make({}), A, B, {}},
  };
  // In "first neighbour wins" B leaves the heap before C and gives D distance 2; C offers 2 as
  // well, which is not shorter, so the route keeps B. In "fewest hops" E reaches D at distance 2,
  // and the offer of 3 by way of C comes too late.
  for (auto& c : cases) {
    EXPECT_EQ(c.graph.Routes(c.from, c.to), c.want) << c.name;
  }
}

// The first query is asked again at the end and must give the same route, although the searches
// between left distances, predecessors and heap entries of their own.
TEST(Graph, SearchesCanBeRepeatedOnOneGraph) {
  Graph g = Make({{A, B, 0}, {B, C, 0}, {C, A, 0}, {A, D, 0}});
  EXPECT_EQ(g.Routes(B, D), (Ids{B, C, A, D}));
  EXPECT_EQ(g.Routes(A, C), (Ids{A, B, C}));
  // D has no outgoing edge, so the heap runs empty at once.
  EXPECT_EQ(g.Routes(D, A), Ids{});
  EXPECT_EQ(g.Routes(B, D), (Ids{B, C, A, D}));
}

TEST(Graph, RoutesAvoidAForbiddenTransitVertex) {
  constexpr std::int64_t kNone = 0;
  RouteCase cases[] = {
      {"a longer route around it",
       Make({{A, kNone, 1}, {kNone, D, 2}, {A, B, 0}, {B, C, 0}, {C, D, 0}}),
       A,
       D,
       {A, B, C, D}},
      {"no route without it", Make({{A, kNone, 1}, {kNone, D, 2}}), A, D, {}},
      {"as an end it is allowed", Make({{A, kNone, 1}, {kNone, D, 2}}), A, kNone, {A, kNone}},
      // Left in the heap, the forbidden vertex changes which of C and E is
      // handed out first: a route that does not cross it stays the one the
      // plain search gives.
      {"ties among other routes are kept",
       Make({{A, kNone, 0}, {A, C, 0}, {A, E, 0}, {C, F, 0}, {E, F, 0}}),
       A,
       F,
       {A, E, F}},
  };
  for (auto& c : cases) {
    // The setting is read only by Routes, so it can follow Build.
    c.graph.ForbidTransit(kNone);
    // In the tie case the plain search hands out 0, E, C, so E reaches F first and the route
    // avoids 0 already. Barring 0 from the start would hand out C first and give A, C, F instead.
    EXPECT_EQ(c.graph.Routes(c.from, c.to), c.want) << c.name;
  }
  // Without ForbidTransit, 0 is a vertex like the others and the two-hop route runs through it.
  Graph plain = Make({{A, kNone, 1}, {kNone, D, 2}});
  EXPECT_EQ(plain.Routes(A, D), (Ids{A, kNone, D}));
}

TEST(Graph, GetEdgeOrientsTheFirstJoiningEdge) {
  struct Case {
    const char* name;
    Graph graph;
    std::int64_t a, b;
    Edge want;
  };
  Case cases[] = {
      {"as listed", Make({{A, B, 1}}), A, B, {A, B, 1, 1, false}},
      {"reversed, its label kept", Make({{B, A, 1}}), A, B, {A, B, 1, 1, true}},
      {"reversed, another label", Make({{B, A, 2}}), A, B, {A, B, 1, 2, true}},
      {"first joining edge wins whatever its direction",
       Make({{A, B, 0}, {B, A, 1}}),
       B,
       A,
       {B, A, 1, 0, true}},
      {"duplicates: the first", Make({{A, B, 2}, {A, B, 0}}), A, B, {A, B, 1, 2, false}},
  };
  for (auto& c : cases) {
    auto e = c.graph.GetEdge(c.a, c.b);
    PM_ASSERT_OK(e) << c.name;
    // The comparison covers all five fields, including reversed. For "first joining edge wins" the
    // query from B to A returns the first edge turned round with its label 0, although the second
    // edge runs from B to A itself.
    EXPECT_EQ(*e, c.want) << c.name;
  }
}

TEST(Graph, GetEdgeWithoutJoiningEdgeFails) {
  // The second graph leads from A to B by way of C, but GetEdge accepts only an edge that joins
  // the two directly.
  for (Graph g : {Make({}), Make({{A, C, 0}, {C, B, 0}})}) {
    auto e = g.GetEdge(A, B);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().message(), "Edge from 1 to 2 not found");
  }
  // The result holds its own copy of the error, so it may outlive the temporary graph.
  auto e = Make({}).GetEdge(-3, 12);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().message(), "Edge from -3 to 12 not found");
}

}  // namespace
}  // namespace pm::utils
