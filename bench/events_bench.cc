// What events cost: the standard integration (set A under 12 h light / 12 h dark for 240 h,
// ode45 at RelTol 1e-6, AbsTol 1e-9, MaxStep 24, as BM_StandardIntegration) with no events,
// with the peaks of state 1, with the peaks and troughs of the nine states, and with those
// of all thirty output codes and two crossings of a level. Counters: the calls of the event
// functions, the events found, the allocations of one integration, and the work, which the
// events leave as it is.
#include <benchmark/benchmark.h>

#include <cstddef>

#include "allocation_count.h"
#include "bench_support.h"
#include "engine/output_events.h"
#include "solvers/ode_solver.h"

namespace zelquin {
namespace {

enum class Events { kNone, kPeaksOfState1, kNineStates, kAllOutputs };

void BM_StandardIntegrationEvents(benchmark::State& bench, Events which) {
  StandardModel model;
  std::vector<OutputEvent> asked;
  if (which == Events::kPeaksOfState1) asked.push_back({1, OutputEventKind::kPeak, 0});
  if (which == Events::kNineStates || which == Events::kAllOutputs) {
    for (const double code : {1, 2, 3, 4, 5, 6, 7, 22, 26}) {
      if (which == Events::kAllOutputs) break;
      asked.push_back({code, OutputEventKind::kPeak, 0});
      asked.push_back({code, OutputEventKind::kTrough, 0});
    }
  }
  if (which == Events::kAllOutputs) {
    for (int code = 1; code <= 30; ++code) {
      asked.push_back({double(code), OutputEventKind::kPeak, 0});
      asked.push_back({double(code), OutputEventKind::kTrough, 0});
    }
    asked.push_back({1, OutputEventKind::kRise, 0.5});
    asked.push_back({1, OutputEventKind::kFall, 0.5});
  }
  ode::OdeOptions options = model.options(1e-6, 1e-9);
  if (!asked.empty()) options.events = outputEvents(model.model, asked);
  const ode::RightHandSide f = model.f();
  ode::OdeResult result;
  std::size_t allocations = 0;
  for (auto _ : bench) {
    model.state.LD_idx.reset();
    const std::size_t before = allocationCount();
    result = ode::ode45(f, 0, 240, model.y0, options);
    allocations = allocationCount() - before;
  }
  countWork(bench, result.stats);
  bench.counters["eventCalls"] = double(result.stats.eventEvaluations);
  bench.counters["events"] = double(result.events.size());
  bench.counters["allocations"] = double(allocations);
}
BENCHMARK_CAPTURE(BM_StandardIntegrationEvents, none, Events::kNone)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardIntegrationEvents, peaksOfState1, Events::kPeaksOfState1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardIntegrationEvents, nineStates, Events::kNineStates)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardIntegrationEvents, allOutputs, Events::kAllOutputs)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelquin
