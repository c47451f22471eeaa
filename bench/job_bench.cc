// The standard job, in process: parameter set A under 12 h light / 12 h dark for 240 h,
// RelTol 1e-6, AbsTol 1e-9, from input files to result files in an in-memory directory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "entry/run_state.h"
#include "entry/zelquin.h"
#include "model/equations.h"
#include "model/jacobian.h"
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
BENCHMARK_CAPTURE(BM_StandardJob, ode113, std::string("ode113"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardJob, ode15s, std::string("ode15s"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardJob, ode23t, std::string("ode23t"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardJob, ode23tb, std::string("ode23tb"))->Unit(benchmark::kMillisecond);

// The standard job's run state and model, for the integration alone.
struct StandardModel {
  RunState state;
  Vector y0 = Vector(9);

  StandardModel() {
    std::istringstream params(StandardJob().params);
    for (double v; params >> v;) state.PARAM_VALS.push_back(v);
    std::istringstream states(StandardJob().states);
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
    return [this](double t, const Vector& y, Vector& dydt) { equations(state, t, y, dydt); };
  }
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

void countWork(benchmark::State& bench, const ode::OdeStats& stats) {
  bench.counters["steps"] = static_cast<double>(stats.steps);
  bench.counters["failed"] = static_cast<double>(stats.failedSteps);
  bench.counters["evaluations"] = static_cast<double>(stats.evaluations);
  bench.counters["restarts"] = static_cast<double>(stats.restarts);
  bench.counters["jacobians"] = static_cast<double>(stats.jacobians);
  bench.counters["factorisations"] = static_cast<double>(stats.decompositions);
}

// The integration alone, with the solver's own work counts.
void BM_StandardIntegration(benchmark::State& bench, ode::OdeSolverFunction solver) {
  StandardModel model;
  const ode::OdeOptions options = model.options(1e-6, 1e-9);
  const ode::RightHandSide f = model.f();
  ode::OdeStats stats;
  for (auto _ : bench) {
    model.state.LD_idx.reset();
    stats = solver(f, 0, 240, model.y0, options).stats;
  }
  countWork(bench, stats);
}
BENCHMARK_CAPTURE(BM_StandardIntegration, ode45, &ode::ode45)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardIntegration, ode23, &ode::ode23)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardIntegration, ode113, &ode::ode113)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardIntegration, ode15s, &ode::ode15s)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardIntegration, ode23t, &ode::ode23t)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardIntegration, ode23tb, &ode::ode23tb)->Unit(benchmark::kMillisecond);

// States 1 to 7 of the standard job at 0, at every light switch and at 240 h, from
// tests/fixtures/model_reference_entrained_a.txt (SciPy DOP853 at 1e-13; its first seven
// outputs are the states 1 to 7).
std::vector<std::pair<double, std::vector<double>>> standardReference() {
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

// Work against precision on the standard job (MaxStep 24, AbsTol = 1e-3 RelTol): the work
// counts, and the largest error max(|diff|, |diff| / |value|) of states 1 to 7 at the light
// switches against the reference; a stiff integrator with the finite-difference Jacobian or
// the model's own, as the program passes it. Argument: -log10(RelTol).
void BM_StandardWorkPrecision(benchmark::State& bench, ode::OdeSolverFunction solver,
                              bool modelJacobian = false) {
  StandardModel model;
  const double relTol = std::pow(10.0, -double(bench.range(0)));
  ode::OdeOptions options = model.options(relTol, 1e-3 * relTol);
  if (modelJacobian) {
    options.jacobian = [&model](double t, const Vector& y, Matrix& dfdy) {
      jacobian(model.state, t, y, dfdy);
    };
  }
  const ode::RightHandSide f = model.f();
  ode::OdeResult result;
  for (auto _ : bench) {
    model.state.LD_idx.reset();
    result = solver(f, 0, 240, model.y0, options);
  }
  countWork(bench, result.stats);
  double error = 0;
  std::size_t row = 0;
  for (const auto& [t, states] : standardReference()) {
    while (row < result.rows() && result.t[row] < t) ++row;
    if (row == result.rows() || result.t[row] != t) {
      bench.SkipWithError("no row at a light switch");
      return;
    }
    for (std::size_t k = 0; k < states.size(); ++k) {
      const double diff = std::abs(result.y[row * 9 + k] - states[k]);
      error = std::max(error, diff / std::max(1.0, std::abs(states[k])));
    }
  }
  bench.counters["error"] = error;
}
BENCHMARK_CAPTURE(BM_StandardWorkPrecision, ode45, &ode::ode45)
    ->Arg(4)
    ->Arg(7)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardWorkPrecision, ode113, &ode::ode113)
    ->Arg(4)
    ->Arg(7)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardWorkPrecision, ode15s, &ode::ode15s)
    ->DenseRange(3, 9, 2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StandardWorkPrecision, ode15s_model_jacobian, &ode::ode15s, true)
    ->DenseRange(3, 9, 2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelquin
