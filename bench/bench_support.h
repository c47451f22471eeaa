// Pieces the benchmarks share: the example job's files, its 12 h light / 12 h dark schedule,
// its run state for the integration alone and the reference states of that integration, a
// whole job run in memory, and the work counts of an integration.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "entry/run_state.h"
#include "entry/zelquin.h"
#include "model/equations.h"
#include "model/model.h"
#include "model/perturbations.h"
#include "platform/memory_file_system.h"
#include "platform/table.h"
#include "platform/types.h"
#include "solvers/ode_solver.h"

namespace zelquin {

// The whole of a file.
inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A file of the example job (parameter set A), examples/job/`name`.
inline std::string exampleJobFile(const std::string& name) {
  return slurp(std::string(ZELQUIN_SOURCE_DIR) + "/examples/job/" + name);
}

// 12 h light / 12 h dark from 0 to `hours`, as an "LD.txt": a switch every 12 h.
inline std::string lightDark(int hours) {
  std::string schedule;
  for (int t = 0; t <= hours; t += 12) {
    schedule += std::to_string(t) + (t % 24 == 0 ? " 1\n" : " 0\n");
  }
  return schedule;
}

// The lines of a text.
inline std::size_t linesOf(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The example job's run state for the integration alone (parameter set A under 12 h light /
// 12 h dark for 240 h, states 1 to 7, 22 and 26 as the outputs) and its initial state.
struct StandardModel {
  RunState state;
  Model model{state};
  Vector y0 = Vector(9);

  StandardModel() {
    std::istringstream params(exampleJobFile("Params.txt"));
    for (double v; params >> v;) state.PARAM_VALS.push_back(v);
    std::istringstream states(exampleJobFile("States.txt"));
    for (Eigen::Index k = 0; k < 9; ++k) states >> y0[k];
    state.HAS_LD = 1;
    state.LD_DEF = Table(0, 2);
    for (int t = 0; t <= 240; t += 12) {
      state.LD_DEF.appendRow(std::vector<double>{double(t), t % 24 == 0 ? 1.0 : 0.0});
    }
    state.OPREQUIRED = {1, 2, 3, 4, 5, 6, 7, 22, 26};
    state.OUTPUT.assign(9, 0.0);
  }

  ode::RightHandSide f() {
    return [this](double t, const Vector& y, Vector& dydt) { equations(model, t, y, dydt); };
  }
  // As the program passes them: MaxStep 24, Refine 1, the light switches as breakpoints.
  ode::OdeOptions options(double relTol, double absTol) const {
    ode::OdeOptions o;
    o.relTol = relTol;
    o.absTol = absTol;
    o.maxStep = 24;
    o.refine = 1;
    o.breakpoints = modelBreakpoints(state);
    return o;
  }
};

// States 1 to 7 of the standard model at 0, at every light switch and at 240 h, from
// tests/fixtures/model_reference_entrained_a.txt (SciPy DOP853 at 1e-13; its first seven
// outputs are the states 1 to 7).
inline std::vector<std::pair<double, std::vector<double>>> standardReference() {
  std::istringstream in(
      slurp(std::string(ZELQUIN_SOURCE_DIR) + "/tests/fixtures/model_reference_entrained_a.txt"));
  std::vector<std::pair<double, std::vector<double>>> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    double t = 0;
    fields >> t;
    std::vector<double> states(7);
    for (double& v : states) fields >> v;
    rows.emplace_back(t, states);
  }
  return rows;
}

// The input files of the standard job for `solver`: parameter set A under 12 h light / 12 h
// dark for 240 h, RelTol 1e-6, AbsTol 1e-9, MaxStep 24, the example job's states; the nine
// states and codes 9, 12 and 21 as the outputs.
inline MemoryFileSystem standardJobFiles(const std::string& solver) {
  MemoryFileSystem files;
  files.files = {
      {"Settings.txt", "solver=" + solver + "\nrelt=1e-6\nabst=1e-9\nmaxStep=24\nrefine=1\n"},
      {"Params.txt", exampleJobFile("Params.txt")},
      {"States.txt", exampleJobFile("States.txt")},
      {"LD.txt", lightDark(240)},
      {"m.ops", "1 2 3 4 5 6 7 22 26 9 12 21\n"}};
  return files;
}

// Runs the job laid out in `files` (arguments "m 240") once per iteration of `bench`, each
// time on a fresh copy. A failure skips the benchmark with its message; otherwise the
// counter "rows" is the rows of Time.txt.
inline void runJobs(benchmark::State& bench, const MemoryFileSystem& files) {
  const std::vector<std::string> args{"m", "240"};
  std::size_t rows = 0;
  for (auto _ : bench) {
    MemoryFileSystem job = files;
    std::ostringstream err;
    zelquinMain(args, job, err);
    if (job.files.count("ReturnMsg.txt") != 0) {
      bench.SkipWithError(job.files["ReturnMsg.txt"].c_str());
      return;
    }
    rows = linesOf(job.files["Time.txt"]);
  }
  bench.counters["rows"] = double(rows);
}

// The work counts of an integration as counters.
inline void countWork(benchmark::State& bench, const ode::OdeStats& stats) {
  bench.counters["steps"] = double(stats.steps);
  bench.counters["failed"] = double(stats.failedSteps);
  bench.counters["evaluations"] = double(stats.evaluations);
  bench.counters["restarts"] = double(stats.restarts);
  bench.counters["jacobians"] = double(stats.jacobians);
  bench.counters["factorisations"] = double(stats.decompositions);
}

}  // namespace zelquin
