// ode23s on the stiff problems: Van der Pol (mu = 1000) over [0, 3000] against ode45 at the
// same tolerance, Robertson to t = 40 and to 1e8, HIRES, each with the finite-difference
// and the analytic Jacobian; and the standard job, through the whole program (which passes
// the model's Jacobian) and its integration alone with either Jacobian. Counters: steps,
// failed steps, evaluations, Jacobians, factorisations and the error at the end against the
// reference values.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "entry/run_state.h"
#include "entry/zelquin.h"
#include "model/equations.h"
#include "model/jacobian.h"
#include "model/perturbations.h"
#include "platform/memory_file_system.h"
#include "problems/hires.h"
#include "problems/robertson.h"
#include "problems/van_der_pol.h"
#include "solvers/ode_solver.h"

namespace zelquin::ode {
namespace {

void report(benchmark::State& state, const OdeStats& stats, double error) {
  state.counters["steps"] = double(stats.steps);
  state.counters["failed"] = double(stats.failedSteps);
  state.counters["evaluations"] = double(stats.evaluations);
  state.counters["jacobians"] = double(stats.jacobians);
  state.counters["LUs"] = double(stats.decompositions);
  state.counters["error"] = error;
}

double maxRelative(const Vector& y, const Vector& reference) {
  return ((y - reference).cwiseAbs().array() / reference.cwiseAbs().array()).maxCoeff();
}

const problems::VanDerPol kVdp{1000};
const RightHandSide kVdpRhs = [](double t, const Vector& y, Vector& dydt) { kVdp.rhs(t, y, dydt); };
const JacobianFunction kVdpJacobian = [](double t, const Vector& y, Matrix& J) {
  kVdp.jacobian(t, y, J);
};

Vector vdpAt3000() {
  Vector y(2);
  y << -1.5106069367, 1.178380001e-3;
  return y;
}

// Arguments: -log10(RelTol), analytic Jacobian (0/1). AbsTol = 1e-3 RelTol.
OdeOptions vdpOptions(const benchmark::State& state) {
  OdeOptions o;
  o.relTol = std::pow(10.0, -double(state.range(0)));
  o.absTol = 1e-3 * *o.relTol;
  if (state.range(1) != 0) o.jacobian = kVdpJacobian;
  return o;
}

void BM_VanDerPolStiff(benchmark::State& state) {
  const OdeOptions o = vdpOptions(state);
  OdeResult r;
  for (auto _ : state) {
    r = ode23s(kVdpRhs, 0, 3000, problems::VanDerPol::initial(), o);
    benchmark::DoNotOptimize(r.y.data());
  }
  report(state, r.stats, (r.row(r.rows() - 1) - vdpAt3000()).cwiseAbs().maxCoeff());
}
BENCHMARK(BM_VanDerPolStiff)
    ->Args({3, 0})
    ->Args({3, 1})
    ->Args({5, 0})
    ->Args({5, 1})
    ->Unit(benchmark::kMillisecond);

// ode45 on the same problem and tolerance (once), and the ratio of its steps to ode23s's:
// the stiff method must take at least 100 times fewer.
void BM_VanDerPolStiffStepsAgainstOde45(benchmark::State& state) {
  OdeOptions o = vdpOptions(state);
  const OdeResult explicitRun = ode45(kVdpRhs, 0, 3000, problems::VanDerPol::initial(), o);
  OdeResult r;
  for (auto _ : state) {
    r = ode23s(kVdpRhs, 0, 3000, problems::VanDerPol::initial(), o);
    benchmark::DoNotOptimize(r.y.data());
  }
  report(state, r.stats, (r.row(r.rows() - 1) - vdpAt3000()).cwiseAbs().maxCoeff());
  state.counters["ode45_steps"] = double(explicitRun.stats.steps);
  state.counters["ode45_error"] =
      (explicitRun.row(explicitRun.rows() - 1) - vdpAt3000()).cwiseAbs().maxCoeff();
  state.counters["ode45_over_ode23s"] = double(explicitRun.stats.steps) / double(r.stats.steps);
}
BENCHMARK(BM_VanDerPolStiffStepsAgainstOde45)
    ->Args({3, 0})
    ->Args({5, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Robertson to t = 40 (RelTol 1e-3, AbsTol 1e-9; error relative to the reference) and to
// t = 1e8 at SciPy's default tolerances (RelTol 1e-3, AbsTol 1e-6; SciPy's stiff budget there
// is 5,000 evaluations and 200 Jacobians). Arguments: the end (0: 40, 1: 1e8), analytic (0/1).
void BM_Robertson(benchmark::State& state) {
  const bool far = state.range(0) != 0;
  OdeOptions o;
  o.relTol = 1e-3;
  o.absTol = far ? 1e-6 : 1e-9;
  if (state.range(1) != 0) o.jacobian = problems::Robertson::jacobian;
  const double tf = far ? 1e8 : 40;
  OdeResult r;
  for (auto _ : state) {
    r = ode23s(problems::Robertson::rhs, 0, tf, problems::Robertson::initial(), o);
    benchmark::DoNotOptimize(r.y.data());
  }
  const Vector end = r.row(r.rows() - 1);
  // No reference at 1e8: the mass balance y1 + y2 + y3 = 1 instead.
  report(state, r.stats,
         far ? std::abs(end.sum() - 1) : maxRelative(end, problems::Robertson::at40()));
}
BENCHMARK(BM_Robertson)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1});

void BM_Hires(benchmark::State& state) {
  OdeOptions o;
  o.relTol = std::pow(10.0, -double(state.range(0)));
  o.absTol = 1e-4 * *o.relTol;
  OdeResult r;
  for (auto _ : state) {
    r = ode23s(problems::Hires::rhs, 0, problems::Hires::kEnd, problems::Hires::initial(), o);
    benchmark::DoNotOptimize(r.y.data());
  }
  report(state, r.stats, maxRelative(r.row(r.rows() - 1), problems::Hires::atEnd()));
}
BENCHMARK(BM_Hires)->Arg(3)->Arg(5);

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The standard job through the whole program, in memory: parameter set A under 12 h light /
// 12 h dark for 240 h, RelTol 1e-6, AbsTol 1e-9, MaxStep 24, the example job's states.
void BM_Ode23sStandardJob(benchmark::State& state) {
  const std::string dir = std::string(ZELQUIN_SOURCE_DIR) + "/examples/job/";
  std::string light;
  for (int t = 0; t <= 240; t += 12) light += std::to_string(t) + (t % 24 == 0 ? " 1\n" : " 0\n");
  const std::vector<std::string> args{"m", "240"};
  std::size_t rows = 0;
  for (auto _ : state) {
    MemoryFileSystem files;
    files.files = {{"Settings.txt", "solver=ode23s\nrelt=1e-6\nabst=1e-9\nmaxStep=24\nrefine=1\n"},
                   {"Params.txt", slurp(dir + "Params.txt")},
                   {"States.txt", slurp(dir + "States.txt")},
                   {"LD.txt", light},
                   {"m.ops", "1 2 3 4 5 6 7 22 26 9 12 21\n"}};
    std::ostringstream err;
    zelquinMain(args, files, err);
    if (files.files.count("ReturnMsg.txt") != 0) {
      state.SkipWithError(files.files["ReturnMsg.txt"].c_str());
      return;
    }
    const std::string& time = files.files["Time.txt"];
    rows = std::size_t(std::count(time.begin(), time.end(), '\n'));
  }
  state.counters["rows"] = double(rows);
}
BENCHMARK(BM_Ode23sStandardJob)->Unit(benchmark::kMillisecond);

// The standard job's integration alone, in process, with the suite's finite differences or
// the model's analytic Jacobian (argument 0/1); RelTol 1e-6, AbsTol 1e-9, MaxStep 24.
void BM_Ode23sStandardIntegration(benchmark::State& bench) {
  const std::string dir = std::string(ZELQUIN_SOURCE_DIR) + "/examples/job/";
  RunState state;
  std::istringstream params(slurp(dir + "Params.txt"));
  for (double v; params >> v;) state.PARAM_VALS.push_back(v);
  Vector y0(9);
  std::istringstream states(slurp(dir + "States.txt"));
  for (Eigen::Index k = 0; k < 9; ++k) states >> y0[k];
  state.HAS_LD = 1;
  state.LD_DEF = Table(0, 2);
  for (int t = 0; t <= 240; t += 12) {
    state.LD_DEF.appendRow(std::vector<double>{double(t), t % 24 == 0 ? 1.0 : 0.0});
  }
  state.OPREQUIRED = {1, 2, 3, 4, 5, 6, 7, 22, 26};
  state.OUTPUT.assign(9, 0.0);
  OdeOptions o;
  o.relTol = 1e-6;
  o.absTol = 1e-9;
  o.maxStep = 24;
  o.refine = 1;
  o.breakpoints = modelBreakpoints(state);
  if (bench.range(0) != 0) {
    o.jacobian = [&state](double t, const Vector& y, Matrix& J) { jacobian(state, t, y, J); };
  }
  const RightHandSide f = [&state](double t, const Vector& y, Vector& dydt) {
    equations(state, t, y, dydt);
  };
  OdeStats stats;
  for (auto _ : bench) {
    state.LD_idx.reset();
    stats = ode23s(f, 0, 240, y0, o).stats;
  }
  report(bench, stats, std::nan(""));  // no reference here: see the model-job tests
  bench.counters["restarts"] = double(stats.restarts);
}
BENCHMARK(BM_Ode23sStandardIntegration)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelquin::ode
