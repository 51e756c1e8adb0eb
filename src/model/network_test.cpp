/*
 * Checks that a connection code follows the direction in which a hop is read, first on the bare
 * codes, then on the edges of a small graph.
 */
#include "model/network.h"

#include <gtest/gtest.h>

#include "tests/support/assert_ok.h"

namespace pm::model {
namespace {

TEST(ConnectionTest, TheOtherEndSwapsFirstAndSecond) {
  EXPECT_EQ(ReverseConnection(0), 0);
  EXPECT_EQ(ReverseConnection(1), 2);
  EXPECT_EQ(ReverseConnection(2), 1);
}

TEST(ConnectionTest, AHopReadAgainstItsEdgeGetsTheCodeOfItsOwnDirection) {
  utils::Graph g;
  g.AddEdge(1, 2, 1);
  g.AddEdge(3, 4, 2);
  g.AddEdge(5, 6, 0);
  g.Build(true);
  // Each edge was added in one direction and is looked up in both: 1 to 2 has label 1, so 2 to 1
  // must give 2.
  const struct {
    std::int64_t a, b;
    int want;
  } cases[] = {{1, 2, 1}, {2, 1, 2}, {3, 4, 2}, {4, 3, 1}, {5, 6, 0}, {6, 5, 0}};
  for (const auto& c : cases) {
    auto e = g.GetEdge(c.a, c.b);
    PM_ASSERT_OK(e);
    EXPECT_EQ(ConnectionOf(*e), c.want) << c.a << " -> " << c.b;
  }
}

}  // namespace
}  // namespace pm::model
