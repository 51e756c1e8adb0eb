// Compiles and evaluates seed template conditions against a hop context one
// million times, as rule generation does for every rule and task condition
// of every hop (it compiles each condition again before evaluating it).
#include <benchmark/benchmark.h>

#include <string>

#include "rtpl/expr/expr.h"
#include "tests/support/hop_fixture.h"

namespace {

using pm::rtpl::expr::Context;
using pm::rtpl::expr::Expr;

// The library reports time per iteration, so 0.002 ms in the output stands for 2 seconds over the
// whole million.
constexpr int kEvaluations = 1'000'000;

// Benchmarks pick a condition by index, and DenseRange(0, 3) includes both ends. A fifth entry
// needs the upper bound raised to 4 in both registrations.
const char* const kConditions[] = {
    "route_index == last_index - 1",
    "destination.Type == types.Q37 and destination_id in final_destinations",
    "next.destination.Type == types.Q37 and next.destination.IsServer or "
    "next.destination.Type == types.GWFTP or next.destination.Type == types.GWSFTP",
    "route_index == 1 and origin.Type == types.FTP and not origin.Type == types.SFTP and "
    "origin.IsClient and not origin.IsServer",
};

void BM_CompileAndEval(benchmark::State& state) {
  const auto hop = pm::rtpl::expr::testing::SampleHop();
  const Context context(hop);
  const std::string condition = kConditions[state.range(0)];
  for (auto _ : state) {
    // A new Expr in each iteration keeps compiled state from carrying over, so every pass pays for
    // compilation.
    Expr e;
    if (!e.Compile(condition).ok()) state.SkipWithError("does not compile");
    auto v = e.Eval(context);
    if (!v.ok()) state.SkipWithError("does not evaluate");
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
  // Labels are cut at 40 characters. The first condition has 29 and appears whole.
  state.SetLabel(condition.substr(0, 40));
}

// Compiles once, before timing starts. Subtracting this time from BM_CompileAndEval at the same
// index gives roughly the cost of compiling.
void BM_EvalOnly(benchmark::State& state) {
  const auto hop = pm::rtpl::expr::testing::SampleHop();
  const Context context(hop);
  Expr e;
  if (!e.Compile(kConditions[state.range(0)]).ok()) state.SkipWithError("does not compile");
  for (auto _ : state) {
    auto v = e.Eval(context);
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_CompileAndEval)
    ->DenseRange(0, 3)
    ->Iterations(kEvaluations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvalOnly)->DenseRange(0, 3)->Iterations(kEvaluations)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
