// ode15s on the stiff benchmark problems, work against precision: Van der Pol (mu = 1000)
// over [0, 3000] and Robertson's reaction to t = 40 and to 1e11, at RelTol 1e-3 ... 1e-9,
// with steps, failed steps, evaluations, Jacobians, LU factorisations and the error at the
// end against the reference values as counters; ode45 on Van der Pol for scale.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "bench_support.h"
#include "problems/robertson.h"
#include "problems/van_der_pol.h"
#include "solvers/ode_solver.h"

namespace zelquin::ode {
namespace {

void report(benchmark::State& state, const OdeResult& r, double error) {
  countWork(state, r.stats);
  state.counters["error"] = error;
}

double relTolOf(const benchmark::State& state) { return std::pow(10.0, -double(state.range(0))); }

// Max absolute error at t = 3000 (y(3000) = (-1.5106069367, 1.178380001e-3)), AbsTol =
// 1e-3 RelTol.
void vanDerPol1000(benchmark::State& state, OdeSolverFunction solve) {
  const problems::VanDerPol problem{1000};
  const RightHandSide f = [&problem](double t, const Vector& y, Vector& dydt) {
    problem.rhs(t, y, dydt);
  };
  OdeOptions o;
  o.relTol = relTolOf(state);
  o.absTol = 1e-3 * *o.relTol;
  OdeResult r;
  for (auto _ : state) {
    r = solve(f, 0, 3000, problems::VanDerPol::initial(), o);
    benchmark::DoNotOptimize(r.y.data());
  }
  const Vector reference = problems::VanDerPol::stiffAt3000();
  report(state, r, (r.row(r.rows() - 1) - reference).cwiseAbs().maxCoeff());
}

// The error at the end in the integrators' own measure, max |e_i| / max(|y_i|, AbsTol /
// RelTol), with AbsTol = 1e-6 RelTol (to 40) or 1e-9 (to 1e11, where y1 = 2e-8 and y2 = 8e-14
// lie below AbsTol and count as absolute).
void robertson(benchmark::State& state, double tf) {
  OdeOptions o;
  o.relTol = relTolOf(state);
  o.absTol = tf == 40 ? 1e-6 * *o.relTol : 1e-9;
  OdeResult r;
  for (auto _ : state) {
    r = ode15s(problems::Robertson::rhs, 0, tf, problems::Robertson::initial(), o);
    benchmark::DoNotOptimize(r.y.data());
  }
  const Vector y = r.row(r.rows() - 1);
  const Vector exact = tf == 40 ? problems::Robertson::at40() : problems::Robertson::at1e11();
  double error = 0;
  for (Eigen::Index i = 0; i < 3; ++i) {
    error = std::max(
        error, std::abs(y[i] - exact[i]) / std::max(std::abs(exact[i]), *o.absTol / *o.relTol));
  }
  report(state, r, error);
}

// Arguments: -log10(RelTol).
BENCHMARK_CAPTURE(vanDerPol1000, ode15s, &ode15s)->DenseRange(3, 9, 2);
BENCHMARK_CAPTURE(vanDerPol1000, ode45, &ode45)->Arg(3)->Iterations(1);
BENCHMARK_CAPTURE(robertson, to40, 40.0)->DenseRange(3, 9, 2);
BENCHMARK_CAPTURE(robertson, to1e11, 1e11)->DenseRange(3, 9, 2);

}  // namespace
}  // namespace zelquin::ode
