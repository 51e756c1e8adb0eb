/*
 * Works out a flow's status by walking back from its destinations. In each pass FlowStatus has
 * CombineSteps judge a set of steps, each through TransferStatusOf, and OriginsFor replaces the
 * unknown ones with the partners feeding them. Nothing is kept between calls; all state lives in
 * the pass loop.
 */
#include "jobs/background/flow_status.h"

#include <algorithm>
#include <unordered_set>

namespace pm::jobs::background {

using q37::TransferStatus;

const char* StepStateName(StepState s) {
  switch (s) {
    case StepState::kOk:
      return "ok";
    case StepState::kRunning:
      return "running";
    case StepState::kError:
      return "error";
    case StepState::kUnknown:
      break;
  }
  return "unknown";
}

// A done hop decides at once, while running and error are only noted until all hops are seen; this
// makes the result independent of their order.
StepState TransferStatusOf(std::span<const Hop> hops, std::int64_t step) {
  bool running = false, error = false;
  for (const Hop& h : hops) {
    if (h.Destination != step) continue;
    switch (h.Status) {
      case TransferStatus::kDone:
        return StepState::kOk;
      case TransferStatus::kRunning:
      case TransferStatus::kNotUpdated:
      case TransferStatus::kToSubmit:
        running = true;
        break;
      case TransferStatus::kError:
        error = true;
        break;
      default:  // unknown, interrupted, canceled, stopped: no report
        break;
    }
  }
  if (running) return StepState::kRunning;
  if (error) return StepState::kError;
  return StepState::kUnknown;
}

std::pair<StepState, std::vector<std::int64_t>> CombineSteps(std::span<const Hop> hops,
                                                             std::span<const std::int64_t> steps) {
  // No steps at all combine to ok, so FlowStatus must not call this with an empty set, or a flow
  // without destinations would count as done.
  StepState combined = StepState::kOk;
  std::vector<std::int64_t> unknown;
  for (std::int64_t step : steps) {
    switch (TransferStatusOf(hops, step)) {
      case StepState::kError:
        combined = StepState::kError;
        break;
      case StepState::kRunning:
        // Running replaces only ok. Running then unknown gives unknown, and unknown then running
        // stays unknown.
        if (combined == StepState::kOk) combined = StepState::kRunning;
        break;
      case StepState::kUnknown:
        if (combined != StepState::kError) combined = StepState::kUnknown;
        // Listed even when an error has already settled the combined state.
        unknown.push_back(step);
        break;
      case StepState::kOk:
        break;
    }
  }
  return {combined, std::move(unknown)};
}

std::vector<std::int64_t> OriginsFor(std::span<const Edge> rules,
                                     std::span<const std::int64_t> steps) {
  std::vector<std::int64_t> origins;
  for (std::int64_t step : steps) {
    for (const Edge& r : rules) {
      if (r.Destination == step &&
          std::find(origins.begin(), origins.end(), r.Origin) == origins.end()) {
        origins.push_back(r.Origin);
      }
    }
  }
  return origins;
}

TransferStatus FlowStatus(std::span<const Hop> hops, std::span<const Edge> rules,
                          std::span<const std::int64_t> destinations) {
  std::vector<std::int64_t> steps(destinations.begin(), destinations.end());
  // Seeded with the destinations, so a rule leading back to one of them does not restart the walk.
  std::unordered_set<std::int64_t> examined(steps.begin(), steps.end());
  for (bool first = true; !steps.empty(); first = false) {
    auto [state, unknown] = CombineSteps(hops, steps);
    switch (state) {
      case StepState::kOk:
        // With rules 1 to 2 and 2 to 4 and only 2 done, the first pass finds 4 unknown and the
        // second finds 2 ok: the file is under way, so running.
        return first ? TransferStatus::kDone : TransferStatus::kRunning;
      case StepState::kError:
        return TransferStatus::kError;
      case StepState::kRunning:
        return TransferStatus::kRunning;
      case StepState::kUnknown:
        break;
    }
    steps.clear();
    for (std::int64_t origin : OriginsFor(rules, unknown)) {
      // insert reports whether the partner is new. Each one enters steps at most once, which
      // bounds the number of passes.
      if (examined.insert(origin).second) steps.push_back(origin);
    }
  }
  return TransferStatus::kUnknown;
}

}  // namespace pm::jobs::background
