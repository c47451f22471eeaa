// The cycles beyond the forced search from an on-cycle seed: the forced search from a rough
// seed (set A, states 1 to 3 at 60 % and state 7 at 150 % at lights-on, the first day of a
// run under 12 h light / 12 h dark, NMax 100000), the free cycle of set A in darkness, and
// the Floquet multipliers of set A's entrained cycle.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/limit_cycle_search.h"
#include "engine/model_cycles.h"
#include "platform/messages.h"

namespace zelquin {
namespace {

const std::string kNineStates = "1 2 3 4 5 6 7 22 26\n";

std::string roughStates() {
  std::istringstream in(exampleJobFile("States.txt"));
  std::string text;
  for (int k = 1; k <= 9; ++k) {
    double v = 0;
    in >> v;
    if (k <= 3) v *= 0.6;
    if (k == 7) v *= 1.5;
    std::ostringstream line;
    line.precision(17);
    line << v << "\n";
    text += line.str();
  }
  return text;
}

// The whole search job in memory, from the seed its ode45 run of one day leaves.
void BM_RoughSeedSearchJob(benchmark::State& bench) {
  MemoryFileSystem seedRun;
  seedRun.files = {{"Settings.txt", "solver=ode45\nrelt=1e-6\nabst=1e-9\nmaxStep=1\nrefine=1\n"},
                   {"Params.txt", exampleJobFile("Params.txt")},
                   {"States.txt", roughStates()},
                   {"LD.txt", lightDark(48)},
                   {"m.ops", kNineStates}};
  std::ostringstream err;
  zelquinMain(std::vector<std::string>{"m", "24"}, seedRun, err);
  std::string message;
  std::size_t rows = 0;
  for (auto _ : bench) {
    MemoryFileSystem files;
    files.files = {{"Settings.txt", "solver=bvp4c\nNMax=100000\n"},
                   {"Params.txt", exampleJobFile("Params.txt")},
                   {"States.txt", roughStates()},
                   {"LD.txt", lightDark(48)},
                   {"m.ops", kNineStates},
                   {"Time.txt", seedRun.files["Time.txt"]},
                   {"Data.txt", seedRun.files["Data.txt"]}};
    zelquinMain(std::vector<std::string>{"m", "24"}, files, err);
    message = files.files["ReturnMsg.txt"];
    rows = linesOf(files.files["Time.txt"]);
  }
  if (message != messages::kLimitCycleFound) bench.SkipWithError(message.c_str());
  bench.counters["seedRows"] = double(linesOf(seedRun.files["Time.txt"]));
  bench.counters["meshPoints"] = double(rows);
}
BENCHMARK(BM_RoughSeedSearchJob)->Unit(benchmark::kMillisecond);

// Set A's model in darkness and its seed: ten days from its state at lights-on, the last
// 36 h of them.
struct DarkSeed {
  StandardModel model;
  std::vector<double> t;
  Matrix y;

  DarkSeed() {
    model.state.LD_DEF = Table(0, 2);
    model.state.LD_DEF.appendRow(std::vector<double>{0, 0});
    ode::OdeOptions options = model.options(1e-6, 1e-9);
    options.maxStep = 1;
    const ode::OdeResult run = ode::ode45(model.f(), 0, 240, model.y0, options);
    for (std::size_t k = 0; k < run.t.size(); ++k) {
      if (run.t[k] >= 204) t.push_back(run.t[k]);
    }
    y.resize(9, Eigen::Index(t.size()));
    for (std::size_t k = 0; k < t.size(); ++k) {
      y.col(Eigen::Index(k)) = run.row(run.t.size() - t.size() + k);
    }
  }
};

void BM_FreeCycleSetADark(benchmark::State& bench) {
  DarkSeed seed;
  bvp::FreeCycleOptions options;
  options.relTol = double(bench.range(0)) * 1e-9;
  options.absTol = 1e-3 * options.relTol;
  bvp::FreeCycle cycle;
  RunContext context;
  for (auto _ : bench) {
    cycle = freeCycleOfModel(seed.model.state, context, seed.t, seed.y, 24, options);
  }
  if (cycle.outcome != bvp::CycleOutcome::kFound) bench.SkipWithError(cycle.message.c_str());
  bench.counters["meshPoints"] = double(cycle.t.size());
  bench.counters["period_h"] = cycle.period;
  bench.counters["newton"] = double(cycle.stats.newtonIterations);
  bench.counters["evaluations"] = double(cycle.stats.evaluations);
}
// RelTol 1e-4 and 1e-8 (the argument in units of 1e-9).
BENCHMARK(BM_FreeCycleSetADark)->Arg(100000)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_FloquetEntrainedSetA(benchmark::State& bench) {
  StandardModel model;
  RunContext context;
  ode::Floquet floquet;
  for (auto _ : bench) floquet = floquetOfModel(model.state, context, 0, 24, model.y0, {});
  bench.counters["steps"] = double(floquet.stats.steps);
  bench.counters["evaluations"] = double(floquet.stats.evaluations);
  bench.counters["largestMultiplier"] = std::abs(floquet.multipliers[0]);
}
BENCHMARK(BM_FloquetEntrainedSetA)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelquin
