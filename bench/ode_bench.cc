// The explicit pairs on the non-stiff benchmark problems: Van der Pol (mu = 1) over
// [0, 20] and the two-body problem (e = 0.5) over one revolution, at three tolerances,
// with steps, failed steps, evaluations and the error at the end as counters.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "problems/two_body.h"
#include "problems/van_der_pol.h"
#include "solvers/ode_solver.h"

namespace zelquin::ode {
namespace {

// y(20) of Van der Pol (mu = 1) from tests/fixtures/ode_references.txt (SciPy DOP853).
Vector vanDerPolReference() {
  std::ifstream in(std::string(ZELQUIN_SOURCE_DIR) + "/tests/fixtures/ode_references.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    double t = 0;
    Vector y(2);
    if (fields >> name >> t >> y[0] >> y[1] && name == "van_der_pol_1" && t == 20) return y;
  }
  return Vector::Constant(2, std::nan(""));
}

void report(benchmark::State& state, const OdeResult& r, double error) {
  state.counters["steps"] = double(r.stats.steps);
  state.counters["failed"] = double(r.stats.failedSteps);
  state.counters["evaluations"] = double(r.stats.evaluations);
  state.counters["error"] = error;
}

OdeOptions options(benchmark::State& state) {
  OdeOptions o;
  o.relTol = std::pow(10.0, -double(state.range(0)));
  o.absTol = 1e-3 * *o.relTol;
  o.refine = 1;
  return o;
}

void vanDerPol(benchmark::State& state, OdeSolverFunction solve) {
  const problems::VanDerPol problem{1};
  const RightHandSide f = [&problem](double t, const Vector& y, Vector& dydt) {
    problem.rhs(t, y, dydt);
  };
  const OdeOptions o = options(state);
  OdeResult r;
  for (auto _ : state) {
    r = solve(f, 0, 20, problems::VanDerPol::initial(), o);
    benchmark::DoNotOptimize(r.y.data());
  }
  report(state, r, (r.row(r.rows() - 1) - vanDerPolReference()).cwiseAbs().maxCoeff());
}

void twoBody(benchmark::State& state, OdeSolverFunction solve) {
  const problems::TwoBody problem{0.5};
  const RightHandSide f = problems::TwoBody::rhs;
  const double period = 2 * std::acos(-1.0);
  const OdeOptions o = options(state);
  OdeResult r;
  for (auto _ : state) {
    r = solve(f, 0, period, problem.exact(0), o);
    benchmark::DoNotOptimize(r.y.data());
  }
  report(state, r, (r.row(r.rows() - 1) - problem.exact(period)).cwiseAbs().maxCoeff());
}

// Arguments: -log10(RelTol).
BENCHMARK_CAPTURE(vanDerPol, ode45, &ode45)->Arg(3)->Arg(6)->Arg(9);
BENCHMARK_CAPTURE(vanDerPol, ode23, &ode23)->Arg(3)->Arg(6)->Arg(9);
BENCHMARK_CAPTURE(twoBody, ode45, &ode45)->Arg(3)->Arg(6)->Arg(9);
BENCHMARK_CAPTURE(twoBody, ode23, &ode23)->Arg(3)->Arg(6)->Arg(9);

}  // namespace
}  // namespace zelquin::ode
