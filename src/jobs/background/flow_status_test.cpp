/*
 * Checks the status functions on hand-made hops and rules, from the state of a single step up to
 * the whole walk. The tests share the partner ids below, and three of them run through a table of
 * cases, naming the failing one in the output.
 */
#include "jobs/background/flow_status.h"

#include <gtest/gtest.h>

#include <vector>

namespace pm::jobs::background {
namespace {

using q37::TransferStatus;
using S = TransferStatus;

// Partners: origin O, relays R and R2, destinations D, D1, D2.
constexpr std::int64_t O = 1, R = 2, R2 = 3, D = 4, D1 = 5, D2 = 6;

TEST(FlowStatus, StateOfOneStep) {
  const struct {
    const char* name;
    std::vector<Hop> hops;
    StepState want;
  } cases[] = {
      {"no hop", {}, StepState::kUnknown},
      {"a hop elsewhere", {{R, S::kDone}}, StepState::kUnknown},
      {"done beats everything", {{D, S::kError}, {D, S::kRunning}, {D, S::kDone}}, StepState::kOk},
      {"running", {{D, S::kRunning}}, StepState::kRunning},
      {"not updated", {{D, S::kNotUpdated}}, StepState::kRunning},
      {"to submit", {{D, S::kToSubmit}}, StepState::kRunning},
      {"running beats error", {{D, S::kError}, {D, S::kToSubmit}}, StepState::kRunning},
      {"error", {{D, S::kError}}, StepState::kError},
      {"no report",
       {{D, S::kUnknown}, {D, S::kInterrupted}, {D, S::kCanceled}, {D, S::kStopped}},
       StepState::kUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TransferStatusOf(c.hops, D), c.want);
    // Running each list backwards as well shows that hop order is irrelevant: the error, running,
    // done case then meets done first instead of last.
    std::vector<Hop> reversed(c.hops.rbegin(), c.hops.rend());
    EXPECT_EQ(TransferStatusOf(reversed, D), c.want);
  }
}

TEST(FlowStatus, CombinedStepsRankErrorOverUnknownOverRunningOverOk) {
  // Gives D1, D2 and R one state each and leaves O and D without a hop, so a case picks the states
  // it combines by naming partners.
  const std::vector<Hop> hops = {{D1, S::kDone}, {D2, S::kRunning}, {R, S::kError}};
  const struct {
    std::vector<std::int64_t> steps;
    StepState want;
    std::vector<std::int64_t> unknown;
  } cases[] = {
      {{}, StepState::kOk, {}},
      {{D1}, StepState::kOk, {}},
      {{D1, D2}, StepState::kRunning, {}},
      {{D2, D1}, StepState::kRunning, {}},
      {{D2, O}, StepState::kUnknown, {O}},
      {{O, D2, D}, StepState::kUnknown, {O, D}},
      {{R, O}, StepState::kError, {O}},
      {{O, R, D2}, StepState::kError, {O}},
  };
  for (const auto& c : cases) {
    auto [state, unknown] = CombineSteps(hops, c.steps);
    // Compared as text so that a failure prints a name such as "running". The std::string on one
    // side matters: two const char pointers would be compared by address.
    EXPECT_EQ(StepStateName(state), std::string(StepStateName(c.want)))
        << ::testing::PrintToString(c.steps);
    EXPECT_EQ(unknown, c.unknown) << ::testing::PrintToString(c.steps);
  }
}

TEST(FlowStatus, OriginsFollowStepsThenRulesEachOnce) {
  // The rules into D2 are listed with R2 before R, and R also feeds D1, so the cases below can
  // tell step order from rule order and meet a duplicate.
  const std::vector<Edge> rules = {{O, R}, {R, D1}, {R2, D2}, {R, D2}, {O, R2}};
  // D2 yields R2, then R; D1 yields R again, which is dropped.
  EXPECT_EQ(OriginsFor(rules, std::vector<std::int64_t>{D2, D1}),
            (std::vector<std::int64_t>{R2, R}));
  // With D1 first, R comes first, and D2 then adds only R2.
  EXPECT_EQ(OriginsFor(rules, std::vector<std::int64_t>{D1, D2}),
            (std::vector<std::int64_t>{R, R2}));
  // No rule leads into O, so the walk has nowhere to go from it.
  EXPECT_EQ(OriginsFor(rules, std::vector<std::int64_t>{O}), std::vector<std::int64_t>{});
}

TEST(FlowStatus, WalkOverTheFlow) {
  const std::vector<Edge> relay = {{O, R}, {R, D}};
  // Two branches from O. With D1 done and R2 done, the first pass leaves only D2 unknown and the
  // second finds R2 ok, hence running. With D1 running and no other hop, the unknown D2 outranks
  // it, and the walk back through R2 and O finds nothing, hence unknown.
  const std::vector<Edge> two = {{O, R}, {R, D1}, {O, R2}, {R2, D2}};
  const struct {
    const char* name;
    std::vector<Edge> rules;
    std::vector<std::int64_t> destinations;
    std::vector<Hop> hops;
    S want;
  } cases[] = {
      {"first hop done: running", relay, {D}, {{R, S::kDone}}, S::kRunning},
      {"both hops done: done", relay, {D}, {{R, S::kDone}, {D, S::kDone}}, S::kDone},
      {"last hop in error", relay, {D}, {{R, S::kDone}, {D, S::kError}}, S::kError},
      {"last hop running", relay, {D}, {{R, S::kDone}, {D, S::kRunning}}, S::kRunning},
      {"last hop to submit", relay, {D}, {{R, S::kDone}, {D, S::kToSubmit}}, S::kRunning},
      {"first hop in error", relay, {D}, {{R, S::kError}}, S::kError},
      {"nothing reported", relay, {D}, {}, S::kUnknown},
      {"interrupted last hop is no report",
       relay,
       {D},
       {{R, S::kDone}, {D, S::kInterrupted}},
       S::kRunning},
      {"stopped first hop is no report", relay, {D}, {{R, S::kStopped}}, S::kUnknown},
      {"D1 done, D2 through a done R2",
       two,
       {D1, D2},
       {{D1, S::kDone}, {R2, S::kDone}},
       S::kRunning},
      {"D1 in error, D2 unknown", two, {D1, D2}, {{D1, S::kError}}, S::kError},
      {"D1 running, nothing on the way to D2", two, {D1, D2}, {{D1, S::kRunning}}, S::kUnknown},
      {"no destination", relay, {}, {{R, S::kDone}}, S::kUnknown},
      {"rules that loop end the walk", {{R, D}, {D, R}, {R2, R}, {R, R2}}, {D}, {}, S::kUnknown},
      {"a loop back to a destination", {{D1, D2}, {D2, D1}}, {D1, D2}, {}, S::kUnknown},
  };
  // The looping cases also test that the walk ends. From D it goes to R, then to R2 alone because
  // D was examined, and R2 leads only back to R, so no steps remain.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FlowStatus(c.hops, c.rules, c.destinations), c.want);
  }
}

}  // namespace
}  // namespace pm::jobs::background
