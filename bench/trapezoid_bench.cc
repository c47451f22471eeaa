// ode23t and ode23tb on the stiff benchmark problems: Van der Pol (mu = 1000) over
// [0, 3000] beside ode45 at the same tolerance (the stiff methods take at least 100 times
// fewer steps), Robertson's reaction to t = 40 and to 1e8, and HIRES, each with
// finite-difference and with exact Jacobians where the problem has one; the work counts and
// the error at the end as counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "bench_support.h"
#include "problems/hires.h"
#include "problems/robertson.h"
#include "problems/van_der_pol.h"
#include "solvers/ode_solver.h"

namespace zelquin::ode {
namespace {

enum class Jacobian { kFiniteDifferences, kExact };

void report(benchmark::State& state, const OdeResult& r, double error) {
  countWork(state, r.stats);
  state.counters["error"] = error;
}

// The largest shift of the times at which y1 changes sign (linear between rows) from
// 807.08474082, 1614.28530372 and 2421.48586662 (SciPy's Radau at rtol 1e-12, atol 1e-14,
// with the exact Jacobian); infinite when there are not exactly three. The phase of the
// relaxation oscillation measures the accuracy over the whole run, where the state at
// t = 3000, on a slow branch, depends on the last shift alone.
double jumpShift(const OdeResult& r) {
  constexpr double kReference[] = {807.08474082, 1614.28530372, 2421.48586662};
  double worst = 0;
  std::size_t found = 0;
  for (std::size_t k = 1; k < r.rows(); ++k) {
    const double a = r.row(k - 1)[0], b = r.row(k)[0];
    if ((a > 0) == (b > 0)) continue;
    if (found == 3) return std::numeric_limits<double>::infinity();
    const double t = r.t[k - 1] + (r.t[k] - r.t[k - 1]) * a / (a - b);
    worst = std::max(worst, std::abs(t - kReference[found++]));
  }
  return found == 3 ? worst : std::numeric_limits<double>::infinity();
}

// Arguments: -log10(RelTol); AbsTol 1e-6. The error is the largest deviation at t = 3000
// from (-1.5106069367, 1.178380001e-3) (SciPy, two tolerances); jump_shift as above.
void vanDerPolStiff(benchmark::State& state, OdeSolverFunction solve, Jacobian jacobian) {
  const problems::VanDerPol problem{1000};
  const RightHandSide f = [&problem](double t, const Vector& y, Vector& dydt) {
    problem.rhs(t, y, dydt);
  };
  OdeOptions options;
  options.relTol = std::pow(10.0, -double(state.range(0)));
  options.absTol = 1e-6;
  options.refine = 1;
  if (jacobian == Jacobian::kExact) {
    options.jacobian = [&problem](double t, const Vector& y, Matrix& J) {
      problem.jacobian(t, y, J);
    };
  }
  OdeResult r;
  for (auto _ : state) {
    r = solve(f, 0, 3000, problems::VanDerPol::initial(), options);
    benchmark::DoNotOptimize(r.y.data());
  }
  const Vector reference = problems::VanDerPol::stiffAt3000();
  report(state, r, (r.row(r.rows() - 1) - reference).cwiseAbs().maxCoeff());
  state.counters["jump_shift"] = jumpShift(r);
}

// Arguments: -log10(RelTol); AbsTol 1e-6 RelTol (y2 ~ 1e-5 and less). The error is the
// largest relative deviation from the reference at the end (t = 40: the ODEPACK
// demonstration values; t = 1e8: SciPy's Radau at RelTol 1e-10, see robertson.h).
void robertson(benchmark::State& state, OdeSolverFunction solve, Jacobian jacobian, double tf) {
  OdeOptions options;
  options.relTol = std::pow(10.0, -double(state.range(0)));
  options.absTol = 1e-6 * *options.relTol;
  options.refine = 1;
  if (jacobian == Jacobian::kExact) options.jacobian = problems::Robertson::jacobian;
  OdeResult r;
  for (auto _ : state) {
    r = solve(problems::Robertson::rhs, 0, tf, problems::Robertson::initial(), options);
    benchmark::DoNotOptimize(r.y.data());
  }
  const Vector reference = tf == 40 ? problems::Robertson::at40() : problems::Robertson::at1e8();
  const Vector y = r.row(r.rows() - 1);
  report(state, r, ((y - reference).array() / reference.array()).abs().maxCoeff());
}

// Arguments: -log10(RelTol); AbsTol 1e-4 RelTol. The error is the largest relative deviation
// from the Bari reference at the end.
void hires(benchmark::State& state, OdeSolverFunction solve) {
  OdeOptions options;
  options.relTol = std::pow(10.0, -double(state.range(0)));
  options.absTol = 1e-4 * *options.relTol;
  options.refine = 1;
  OdeResult r;
  for (auto _ : state) {
    r = solve(problems::Hires::rhs, 0, problems::Hires::kEnd, problems::Hires::initial(), options);
    benchmark::DoNotOptimize(r.y.data());
  }
  const Vector reference = problems::Hires::atEnd();
  const Vector y = r.row(r.rows() - 1);
  report(state, r, ((y - reference).array() / reference.array()).abs().maxCoeff());
}

constexpr auto kFd = Jacobian::kFiniteDifferences;
constexpr auto kExact = Jacobian::kExact;

BENCHMARK_CAPTURE(vanDerPolStiff, ode45, &ode45, kFd)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(vanDerPolStiff, ode23t, &ode23t, kFd)->Arg(3)->Arg(5);
BENCHMARK_CAPTURE(vanDerPolStiff, ode23t_exact_jacobian, &ode23t, kExact)->Arg(3)->Arg(5);
BENCHMARK_CAPTURE(vanDerPolStiff, ode23tb, &ode23tb, kFd)->Arg(3)->Arg(5);
BENCHMARK_CAPTURE(vanDerPolStiff, ode23tb_exact_jacobian, &ode23tb, kExact)->Arg(3)->Arg(5);
BENCHMARK_CAPTURE(robertson, ode23t_to_40, &ode23t, kFd, 40.0)->Arg(3)->Arg(6);
BENCHMARK_CAPTURE(robertson, ode23t_to_40_exact_jacobian, &ode23t, kExact, 40.0)->Arg(3)->Arg(6);
BENCHMARK_CAPTURE(robertson, ode23tb_to_40, &ode23tb, kFd, 40.0)->Arg(3)->Arg(6);
BENCHMARK_CAPTURE(robertson, ode23tb_to_40_exact_jacobian, &ode23tb, kExact, 40.0)->Arg(3)->Arg(6);
BENCHMARK_CAPTURE(robertson, ode23t_to_1e8, &ode23t, kFd, 1e8)->Arg(3)->Arg(5);
BENCHMARK_CAPTURE(robertson, ode23tb_to_1e8, &ode23tb, kFd, 1e8)->Arg(3)->Arg(5);
BENCHMARK_CAPTURE(hires, ode23t, &ode23t)->Arg(3)->Arg(5);
BENCHMARK_CAPTURE(hires, ode23tb, &ode23tb)->Arg(3)->Arg(5);

}  // namespace
}  // namespace zelquin::ode
