// The partner network graph: which partner can hand a file to which other
// partner in one hop, and which end of the hop opens the connection.
//
// Vertices are partner ids; every edge weighs 1. The graph is derived from
// all sites (point to point or through an internal gateway, the client
// relay), the gateways of FTP and SFTP partners, and the routes between
// sites (point to point or through external gateways). Each operation that
// needs it builds its own graph through its own executor, so a graph built
// in a transaction sees that transaction's uncommitted rows; no graph is
// shared or kept.
//
// An absent gateway counts as the vertex 0, which names no partner: routes
// never pass through it (Graph::ForbidTransit).
#pragma once

#include "db/table_map.h"
#include "utils/graph.h"
#include "utils/result.h"

namespace pm::model {

// The connection code of a hop (0 either end opens the connection, 1 the
// first end, 2 the second end) seen from its other end: 1 and 2 swap.
int ReverseConnection(int connection);

// The connection code of the hop from a to b: the label of the edge that
// joins them, reversed when the edge was listed from b to a.
inline int ConnectionOf(const utils::Edge& edge) {
  return edge.reversed ? ReverseConnection(edge.label) : edge.label;
}

// Reads all sites, partners and routes through `ex` and derives the edges,
// in the order the database returns the rows. The first failing read is
// returned unchanged.
utils::Result<utils::Graph> BuildGraph(db::Executor& ex);

// BuildGraph through `ex`, or through the process-wide table map outside
// any transaction when `ex` is null.
utils::Result<utils::Graph> GetNetworkGraph(db::Executor* ex = nullptr);

// Whether the network can be built: the error of GetNetworkGraph.
utils::Status RebuildNetworkGraph(db::Executor* ex = nullptr);

}  // namespace pm::model
