/*
 * Finds shortest routes with Dijkstra's algorithm over a hand-written binary heap. AddEdge only
 * collects edges; Build turns them into vertices that refer to each other by index, and Routes
 * translates ids to indexes before searching. The heap holds vertex indexes ordered by tentative
 * distance, and each vertex records its own heap position so that it can be taken out from the
 * middle. GetEdge scans the edge list alone and does not depend on Build.
 */
#include "utils/graph.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace pm::utils {
namespace {

// The tentative distance of a vertex not reached yet: the largest 32-bit
// value, as the route lengths are counted in 32 bits.
constexpr std::int64_t kUnreached = 2147483647;

}  // namespace

void Graph::AddEdge(std::int64_t a, std::int64_t b, int label) {
  edges_.push_back(Edge{a, b, 1, label});
}

void Graph::Build(bool directed) {
  nodes_.clear();
  idx_.clear();
  heap_.clear();
  auto node_of = [this](std::int64_t v) {
    // Indexes follow the order in which ids first appear. try_emplace is given the size before the
    // vertex is appended, which is exactly the index it will get.
    auto [it, added] = idx_.try_emplace(v, nodes_.size());
    if (added) nodes_.emplace_back().vert = v;
    return it->second;
  };
  for (const Edge& e : edges_) {
    // Indexes are held rather than references, because adding the second vertex may move the whole
    // vector.
    const std::size_t u = node_of(e.vert1);
    const std::size_t v = node_of(e.vert2);
    nodes_[u].nbs.push_back({v, e.dist});
    if (!directed) nodes_[v].nbs.push_back({u, e.dist});
  }
}

std::vector<std::int64_t> Graph::Routes(std::int64_t a, std::int64_t b) {
  auto ia = idx_.find(a);
  auto ib = idx_.find(b);
  if (ia == idx_.end() || ib == idx_.end()) return {};
  std::vector<std::int64_t> route = Dijkstra(ia->second, ib->second, std::nullopt);
  // A route of fewer than three vertices has no inner ones; this test also keeps the range
  // searched below valid.
  if (!no_transit_ || route.size() < 3) return route;
  auto iv = idx_.find(*no_transit_);
  if (iv == idx_.end() ||
      std::find(route.begin() + 1, route.end() - 1, *no_transit_) == route.end() - 1) {
    return route;
  }
  return Dijkstra(ia->second, ib->second, iv->second);
}

std::vector<std::int64_t> Graph::Dijkstra(std::size_t start, std::size_t target,
                                          std::optional<std::size_t> skip) {
  for (Node& n : nodes_) {
    n.tent = kUnreached;
    n.done = false;
    n.prev.reset();
  }
  // A search that stopped at its target may have left entries behind.
  heap_.clear();
  // A vertex the route may not pass through is never reached.
  if (skip) nodes_[*skip].done = true;
  nodes_[start].tent = 0;
  std::size_t current = start;
  while (true) {
    Node& cur = nodes_[current];
    for (const Neighbor& nb : cur.nbs) {
      Node& nd = nodes_[nb.node];
      // An equal distance does not replace the earlier one, so the first vertex to reach a
      // neighbour stays its predecessor.
      if (nd.done || cur.tent + nb.dist >= nd.tent) continue;
      // A predecessor on an unfinished vertex means it is in the heap. It has to leave before its
      // distance changes, as the heap's order rests on that value.
      if (nd.prev) Remove(nd.rx);
      nd.tent = cur.tent + nb.dist;
      nd.prev = current;
      Push(nb.node);
    }
    cur.done = true;
    if (current == target) {
      std::vector<std::int64_t> route;
      // Walks back from the target; the start has no predecessor and ends the walk.
      for (std::optional<std::size_t> n = target; n; n = nodes_[*n].prev) {
        route.push_back(nodes_[*n].vert);
      }
      std::reverse(route.begin(), route.end());
      return route;
    }
    if (heap_.empty()) return {};
    current = Pop();
  }
}

Result<Edge> Graph::GetEdge(std::int64_t a, std::int64_t b) const {
  for (const Edge& e : edges_) {
    if (e.vert1 == a && e.vert2 == b) return e;
    if (e.vert1 == b && e.vert2 == a) return Edge{a, b, e.dist, e.label, true};
  }
  return Error(fmt::format("Edge from {} to {} not found", a, b));
}

// Takes heap positions, not vertex indexes.
bool Graph::Less(std::size_t i, std::size_t j) const {
  return nodes_[heap_[i]].tent < nodes_[heap_[j]].tent;
}

// Every exchange must go through here: it keeps rx equal to each vertex's position, which Remove
// relies on.
void Graph::Swap(std::size_t i, std::size_t j) {
  std::swap(heap_[i], heap_[j]);
  nodes_[heap_[i]].rx = i;
  nodes_[heap_[j]].rx = j;
}

void Graph::Push(std::size_t node) {
  nodes_[node].rx = heap_.size();
  heap_.push_back(node);
  Up(heap_.size() - 1);
}

// Needs a heap that is not empty. The last entry takes the root's place and sinks; with B, C, E at
// equal distance, B leaves first and E is then at the root, so E comes before C.
std::size_t Graph::Pop() {
  const std::size_t n = heap_.size() - 1;
  Swap(0, n);
  Down(0, n);
  const std::size_t node = heap_.back();
  heap_.pop_back();
  return node;
}

void Graph::Remove(std::size_t i) {
  const std::size_t n = heap_.size() - 1;
  if (n != i) {
    Swap(i, n);
    // The entry moved into the gap comes from another branch, so it may belong lower or higher.
    if (!Down(i, n)) Up(i);
  }
  heap_.pop_back();
}

void Graph::Up(std::size_t j) {
  while (j > 0) {
    const std::size_t parent = (j - 1) / 2;
    if (!Less(j, parent)) break;
    Swap(parent, j);
    j = parent;
  }
}

// Sinks the entry at i0 within the first n positions and tells whether it moved. On a tie between
// children the left one is taken.
bool Graph::Down(std::size_t i0, std::size_t n) {
  std::size_t i = i0;
  while (true) {
    const std::size_t l = 2 * i + 1;
    if (l >= n) break;
    std::size_t j = l;
    if (l + 1 < n && Less(l + 1, l)) j = l + 1;
    if (!Less(j, i)) break;
    Swap(i, j);
    i = j;
  }
  return i > i0;
}

}  // namespace pm::utils
