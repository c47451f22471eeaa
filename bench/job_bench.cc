// The standard job, in process: parameter set A under 12 h light / 12 h dark for 240 h,
// RelTol 1e-6, AbsTol 1e-9, from input files to result files in an in-memory directory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "entry/run_state.h"
#include "entry/zelquin.h"
#include "model/equations.h"
#include "model/perturbations.h"
#include "platform/memory_file_system.h"
#include "solvers/ode_solver.h"

namespace zelquin {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string lightDark(double hours) {
  std::string schedule;
  for (int t = 0; t <= static_cast<int>(hours); t += 12) {
    schedule += std::to_string(t) + (t % 24 == 0 ? " 1\n" : " 0\n");
  }
  return schedule;
}

struct StandardJob {
  std::string params = slurp(std::string(ZELQUIN_SOURCE_DIR) + "/examples/job/Params.txt");
  std::string states = slurp(std::string(ZELQUIN_SOURCE_DIR) + "/examples/job/States.txt");
  std::string light = lightDark(240);
  std::string settings = "solver=SOLVER\nrelt=1e-6\nabst=1e-9\nmaxStep=24\nrefine=1\n";

  void lay(MemoryFileSystem& files, const std::string& solver) const {
    std::string text = settings;
    text.replace(text.find("SOLVER"), 6, solver);
    files.files = {{"Settings.txt", text},
                   {"Params.txt", params},
                   {"States.txt", states},
                   {"LD.txt", light},
                   {"m.ops", "1 2 3 4 5 6 7 22 26 9 12 21\n"}};
  }
};

void BM_StandardJob(benchmark::State& bench, const std::string& solver) {
  const StandardJob job;
  const std::vector<std::string> args{"m", "240"};
  std::size_t rows = 0;
  for (auto _ : bench) {
    MemoryFileSystem files;
    job.lay(files, solver);
    std::ostringstream err;
    zelquinMain(args, files, err);
    if (files.files.count("ReturnMsg.txt") != 0) {
      bench.SkipWithError(files.files["ReturnMsg.txt"].c_str());
      return;
    }
    const std::string& time = files.files["Time.txt"];
    rows = static_cast<std::size_t>(std::count(time.begin(), time.end(), '\n'));
  }
  bench.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK_CAPTURE(BM_StandardJob, ode45, std::string("ode45"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardJob, ode23, std::string("ode23"))->Unit(benchmark::kMillisecond);

// The integration alone, with the solver's own work counts.
void BM_StandardIntegration(benchmark::State& bench, ode::OdeSolverFunction solver) {
  RunState state;
  std::istringstream params(StandardJob().params);
  for (double v; params >> v;) state.PARAM_VALS.push_back(v);
  std::istringstream states(StandardJob().states);
  Vector y0(9);
  for (Eigen::Index k = 0; k < 9; ++k) states >> y0[k];
  state.HAS_LD = 1;
  state.LD_DEF = Table(0, 2);
  for (int t = 0; t <= 240; t += 12) {
    state.LD_DEF.appendRow(std::vector<double>{double(t), t % 24 == 0 ? 1.0 : 0.0});
  }
  state.OPREQUIRED = {1, 2, 3, 4, 5, 6, 7, 22, 26};
  state.OUTPUT.assign(9, 0.0);

  ode::OdeOptions options;
  options.relTol = 1e-6;
  options.absTol = 1e-9;
  options.maxStep = 24;
  options.refine = 1;
  options.breakpoints = modelBreakpoints(state);
  const ode::RightHandSide f = [&state](double t, const Vector& y, Vector& dydt) {
    equations(state, t, y, dydt);
  };
  ode::OdeStats stats;
  for (auto _ : bench) {
    state.LD_idx.reset();
    stats = solver(f, 0, 240, y0, options).stats;
  }
  bench.counters["steps"] = static_cast<double>(stats.steps);
  bench.counters["failed"] = static_cast<double>(stats.failedSteps);
  bench.counters["evaluations"] = static_cast<double>(stats.evaluations);
}
BENCHMARK_CAPTURE(BM_StandardIntegration, ode45, &ode::ode45)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardIntegration, ode23, &ode::ode23)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelquin
