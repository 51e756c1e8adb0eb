// The status of a flow log, worked out from the hops its managed servers
// reported and the flow's rules. Pure functions: no database, no clock.
//
// A step is a partner that a file must reach. Its state comes from the hops
// into it; the states of several steps combine with error over unknown over
// running over ok. The walk starts at the flow's destinations and follows
// the unknown steps back along the rules to the partners feeding them.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "model/q37_fields.h"

namespace pm::jobs::background {

// One reported hop: the partner it went to (0: none) and its status.
struct Hop {
  std::int64_t Destination = 0;
  q37::TransferStatus Status = q37::TransferStatus::kUnknown;
};

// One rule of a flow: a hop from one partner to another.
struct Edge {
  std::int64_t Origin = 0;
  std::int64_t Destination = 0;
};

enum class StepState { kOk, kRunning, kError, kUnknown };

// The text of a state: "ok", "running", "error", "unknown".
const char* StepStateName(StepState s);

// The state of one step, over the hops into it: ok when any is done; else
// running when any is running, not updated or to submit; else error when
// any is in error; else unknown (no hop, or only unknown, interrupted,
// canceled or stopped ones). The order of the hops does not matter.
StepState TransferStatusOf(std::span<const Hop> hops, std::int64_t step);

// The combined state of the steps and the steps that were unknown, in
// their order.
std::pair<StepState, std::vector<std::int64_t>> CombineSteps(std::span<const Hop> hops,
                                                             std::span<const std::int64_t> steps);

// The partners feeding the steps: for each step in order, the origin of
// each rule into it in rule order, each partner once.
std::vector<std::int64_t> OriginsFor(std::span<const Edge> rules,
                                     std::span<const std::int64_t> steps);

// The flow log's status from its destinations: done when every destination
// is ok at once; error when any step of a pass is in error; running when a
// pass is running, or when a later pass (the unknown steps followed back)
// is ok; unknown when the walk runs out of steps. A partner already
// examined is not followed again, so rules that loop end the walk.
q37::TransferStatus FlowStatus(std::span<const Hop> hops, std::span<const Edge> rules,
                               std::span<const std::int64_t> destinations);

}  // namespace pm::jobs::background
