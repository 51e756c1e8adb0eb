// A unit-weight graph of 64-bit vertex ids with shortest-route search and
// edge lookup.
//
// The order of AddEdge calls is part of the behaviour: it fixes every
// neighbour list, hence which of several shortest routes Routes returns,
// and which edge GetEdge finds first. A graph is filled, then linked by
// Build; Routes writes the search state kept in the vertices, so one graph
// serves one search at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "utils/result.h"

namespace pm::utils {

// An edge and its label, a number the graph keeps and never reads.
struct Edge {
  std::int64_t vert1 = 0;
  std::int64_t vert2 = 0;
  int dist = 0;
  int label = 0;
  // Set by GetEdge when the joining edge runs from its second vertex to its
  // first: the label is then that of the other direction.
  bool reversed = false;

  friend bool operator==(const Edge&, const Edge&) = default;
};

class Graph {
 public:
  // Appends the edge {a, b, 1, label}; searches see it after the next
  // Build.
  void AddEdge(std::int64_t a, std::int64_t b, int label);
  // (Re)creates the vertices and their neighbour lists from the edges; an
  // undirected graph also links every edge backwards.
  void Build(bool directed);

  // Routes never pass through `vertex` (they may start or end there). The
  // search runs as usual; only when its route passes through the vertex is
  // it run again without it, so that the choice among the other shortest
  // routes stays the same.
  void ForbidTransit(std::int64_t vertex) { no_transit_ = vertex; }

  // A route with the fewest hops from a to b, both included: [a] when a
  // equals b, empty when a or b is no vertex or b cannot be reached.
  std::vector<std::int64_t> Routes(std::int64_t a, std::int64_t b);

  // The first edge joining a and b in either direction, oriented from a to
  // b (marked reversed when it was listed from b to a); "Edge from a to b
  // not found" when none joins them.
  Result<Edge> GetEdge(std::int64_t a, std::int64_t b) const;

  const std::vector<Edge>& Edges() const { return edges_; }
  bool HasVertex(std::int64_t v) const { return idx_.contains(v); }
  std::size_t VertexCount() const { return nodes_.size(); }

 private:
  struct Neighbor {
    std::size_t node;
    int dist;
  };
  struct Node {
    std::int64_t vert = 0;
    std::vector<Neighbor> nbs;
    // Working state of one search.
    std::int64_t tent = 0;
    std::optional<std::size_t> prev;
    bool done = false;
    std::size_t rx = 0;  // position in the heap
  };

  std::vector<std::int64_t> Dijkstra(std::size_t start, std::size_t target,
                                     std::optional<std::size_t> skip);

  // The search heap: a binary min-heap on tent whose tie behaviour is fixed
  // (children of i at 2i+1 and 2i+2, strict comparisons).
  bool Less(std::size_t i, std::size_t j) const;
  void Swap(std::size_t i, std::size_t j);
  void Push(std::size_t node);
  std::size_t Pop();
  void Remove(std::size_t i);
  void Up(std::size_t j);
  bool Down(std::size_t i0, std::size_t n);

  std::vector<Edge> edges_;
  std::vector<Node> nodes_;
  std::unordered_map<std::int64_t, std::size_t> idx_;
  std::vector<std::size_t> heap_;
  std::optional<std::int64_t> no_transit_;
};

}  // namespace pm::utils
