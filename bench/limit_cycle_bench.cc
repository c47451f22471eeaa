// The limit-cycle search from a 240 h seed of the standard job: parameter set A under 12 h
// light / 12 h dark, ode45 at RelTol 1e-6, AbsTol 1e-9, MaxStep 1, the nine states as the
// outputs. The seed's range is searched whole, as the host would hand it over.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/limit_cycle_search.h"
#include "input/environment_reader.h"
#include "platform/messages.h"
#include "solvers/bvp_solver.h"

namespace zelquin {
namespace {

using Files = std::map<std::string, std::string>;

const std::string kNineStates = "1 2 3 4 5 6 7 22 26\n";

// The job's inputs without settings, and the seed its ode45 run leaves.
struct SeededJob {
  Files inputs;
  std::string times, data;

  SeededJob() {
    inputs = {{"Params.txt", exampleJobFile("Params.txt")},
              {"States.txt", exampleJobFile("States.txt")},
              {"LD.txt", lightDark(264)},
              {"m.ops", kNineStates}};
    MemoryFileSystem files;
    files.files = inputs;
    files.files["Settings.txt"] = "solver=ode45\nrelt=1e-6\nabst=1e-9\nmaxStep=1\nrefine=1\n";
    std::ostringstream err;
    zelquinMain(std::vector<std::string>{"m", "240"}, files, err);
    times = files.files["Time.txt"];
    data = files.files["Data.txt"];
  }

  void lay(MemoryFileSystem& files) const {
    files.files = inputs;
    files.files["Settings.txt"] = "solver=bvp4c\nNMax=1000\n";
    files.files["Time.txt"] = times;
    files.files["Data.txt"] = data;
  }
};

double peakResidentMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

// The whole job in memory: inputs and seed read, the search, the results written.
void BM_LimitCycleJob(benchmark::State& bench) {
  const SeededJob job;
  std::string message;
  std::size_t rows = 0;
  for (auto _ : bench) {
    MemoryFileSystem files;
    job.lay(files);
    std::ostringstream err;
    zelquinMain(std::vector<std::string>{"m", "240"}, files, err);
    message = files.files["ReturnMsg.txt"];
    rows = linesOf(files.files["Time.txt"]);
  }
  if (message != messages::kLimitCycleFound) bench.SkipWithError(message.c_str());
  bench.counters["seedRows"] = double(linesOf(job.times));
  bench.counters["meshPoints"] = double(rows);
  bench.counters["peakRSS_MB"] = peakResidentMB();
}
BENCHMARK(BM_LimitCycleJob)->Unit(benchmark::kMillisecond);

// The search alone, with the solver's counts and the most memory it asked for.
void BM_LimitCycleSearch(benchmark::State& bench) {
  const SeededJob job;
  bvp::BvpStats stats;
  std::size_t mesh = 0;
  std::size_t grown = 0;
  std::uint64_t heldBefore = 0, seedAndTables = 0;
  std::string message;
  for (auto _ : bench) {
    bench.PauseTiming();
    RunState state;
    RunContext context;
    state.modelname = "m";
    MemoryFileSystem files;
    job.lay(files);
    std::istringstream params(files.files["Params.txt"]);
    for (double v; params >> v;) state.PARAM_VALS.push_back(v);
    ReadEnvironmentFiles(state, context, files);
    state.OPREQUIRED = {1, 2, 3, 4, 5, 6, 7, 22, 26};
    state.OUTPUT.assign(9, 0.0);
    heldBefore = context.memory.held();
    bvp::WarningRecord lastwarn;
    grown = 0;
    const LimitCycleSolver solver = [&](const ode::RightHandSide& f,
                                        const bvp::BoundaryConditions& bc,
                                        const bvp::BvpGuess& guess, const bvp::BvpOptions& options,
                                        bvp::WarningRecord& warnings) {
      seedAndTables = context.memory.held() - heldBefore;
      bvp::BvpOptions counted = options;
      counted.beforeGrowth = [&](std::size_t bytes) {
        grown += bytes;
        options.beforeGrowth(bytes);
      };
      bvp::BvpSolution solution = bvp::bvp4c(f, bc, guess, counted, warnings);
      stats = solution.stats;
      mesh = solution.x.size();
      return solution;
    };
    bench.ResumeTiming();
    searchLimitCycle(state, context, files, solver, BvpRunOptions{"1000"}, lastwarn);
    message = files.files["ReturnMsg.txt"];
  }
  if (message != messages::kLimitCycleFound) bench.SkipWithError(message.c_str());
  bench.counters["meshPoints"] = double(mesh);
  bench.counters["meshes"] = double(stats.meshes);
  bench.counters["newton"] = double(stats.newtonIterations);
  bench.counters["evaluations"] = double(stats.evaluations);
  bench.counters["jacobians"] = double(stats.jacobians);
  bench.counters["factorisations"] = double(stats.factorisations);
  bench.counters["maxResidual"] = stats.maxResidual;
  bench.counters["seed_MB"] = double(seedAndTables) / double(MemoryBudget::kMegabyte);
  bench.counters["solver_MB"] = double(grown) / double(MemoryBudget::kMegabyte);
}
BENCHMARK(BM_LimitCycleSearch)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelquin
