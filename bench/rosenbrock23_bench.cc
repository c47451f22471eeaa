// ode23s on the stiff problems: Van der Pol (mu = 1000) over [0, 3000] against ode45 at the
// same tolerance, Robertson to t = 40 and to 1e8, HIRES, each with the finite-difference
// and the analytic Jacobian; and the standard job, through the whole program (which passes
// the model's Jacobian) and its integration alone with either Jacobian. Counters: steps,
// failed steps, evaluations, Jacobians, factorisations and the error at the end against the
// reference values.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "bench_support.h"
#include "model/jacobian.h"
#include "problems/hires.h"
#include "problems/robertson.h"
#include "problems/van_der_pol.h"
#include "solvers/ode_solver.h"

namespace zelquin::ode {
namespace {

void report(benchmark::State& state, const OdeStats& stats, double error) {
  countWork(state, stats);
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
  report(state, r.stats,
         (r.row(r.rows() - 1) - problems::VanDerPol::stiffAt3000()).cwiseAbs().maxCoeff());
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
  report(state, r.stats,
         (r.row(r.rows() - 1) - problems::VanDerPol::stiffAt3000()).cwiseAbs().maxCoeff());
  state.counters["ode45_steps"] = double(explicitRun.stats.steps);
  state.counters["ode45_error"] =
      (explicitRun.row(explicitRun.rows() - 1) - problems::VanDerPol::stiffAt3000())
          .cwiseAbs()
          .maxCoeff();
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

// The standard job through the whole program, in memory (which passes the model's Jacobian).
void BM_Ode23sStandardJob(benchmark::State& state) { runJobs(state, standardJobFiles("ode23s")); }
BENCHMARK(BM_Ode23sStandardJob)->Unit(benchmark::kMillisecond);

// The standard job's integration alone, in process, with the suite's finite differences or
// the model's analytic Jacobian (argument 0/1); RelTol 1e-6, AbsTol 1e-9, MaxStep 24.
void BM_Ode23sStandardIntegration(benchmark::State& bench) {
  StandardModel model;
  RunState& state = model.state;
  const Vector& y0 = model.y0;
  OdeOptions o = model.options(1e-6, 1e-9);
  if (bench.range(0) != 0) {
    o.jacobian = [&model](double t, const Vector& y, Matrix& J) { jacobian(model.model, t, y, J); };
  }
  const RightHandSide f = model.f();
  OdeStats stats;
  for (auto _ : bench) {
    state.LD_idx.reset();
    stats = ode23s(f, 0, 240, y0, o).stats;
  }
  report(bench, stats, std::nan(""));  // no reference here: see the model-job tests
}
BENCHMARK(BM_Ode23sStandardIntegration)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelquin::ode
