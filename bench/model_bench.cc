// One evaluation of the model right-hand side, as the integrators make it at every stage:
// parameter set A under a ten-day light schedule, the example's twelve output codes, with
// and without parameter perturbations in force. Beside it the model's Jacobian, analytic
// and by the suite's finite differences (nine evaluations and more), as the implicit
// integrators form it.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "entry/run_state.h"
#include "model/equations.h"
#include "model/jacobian.h"
#include "solvers/numerical_jacobian.h"

namespace zelquin {
namespace {

std::vector<double> numbersIn(const std::string& path) {
  std::ifstream in(path);
  std::vector<double> values;
  for (double v; in >> v;) values.push_back(v);
  return values;
}

// Set A under a ten-day light schedule, with `perturbations` windows in force throughout.
RunState setA(int perturbations, Vector& y) {
  const std::string set =
      std::string(ZELQUIN_SOURCE_DIR) + "/tests/fixtures/model_equations/set_a/";
  RunState state;
  state.modelname = "m";
  state.PARAM_VALS = numbersIn(set + "Params.txt");
  const std::vector<double> states = numbersIn(set + "States.txt");
  y = Eigen::Map<const Vector>(states.data(), Eigen::Index(states.size()));
  state.HAS_LD = 1;
  state.LD_DEF = Table(0, 2);
  for (int t = 0; t <= 240; t += 12) {
    state.LD_DEF.appendRow(std::vector<double>{double(t), t % 24 == 0 ? 1.0 : 0.0});
  }
  for (int k = 0; k < perturbations; ++k) {
    state.PARAM_PET.push_back({double(3 * k + 1), 0, 1000, 1.1, 'f'});
  }
  state.OPREQUIRED = {1, 2, 3, 4, 5, 6, 7, 22, 26, 9, 12, 21};
  state.OUTPUT.assign(state.OPREQUIRED.size(), 0.0);
  return state;
}

// Times a step apart, as within one step of a run, so the light cursor moves little.
double nextTime(double t) { return t < 240 ? t + 0.01 : 0; }

void BM_Equations(benchmark::State& bench, int perturbations) {
  Vector y;
  RunState state = setA(perturbations, y);
  Model model(state);
  Vector dydt(9);
  double t = 0;
  for (auto _ : bench) {
    t = nextTime(t);
    equations(model, t, y, dydt);
    benchmark::DoNotOptimize(dydt.data());
  }
}

void BM_AnalyticJacobian(benchmark::State& bench, int perturbations) {
  Vector y;
  RunState state = setA(perturbations, y);
  Model model(state);
  Matrix J(9, 9);
  double t = 0;
  for (auto _ : bench) {
    t = nextTime(t);
    jacobian(model, t, y, J);
    benchmark::DoNotOptimize(J.data());
  }
}

// What an implicit integrator pays without the model's Jacobian: the suite's forward
// differences from f(t, y), which it has already. Over the first light period f(t, y) is
// the same at every t, so it is evaluated once, outside the timing.
void BM_FiniteDifferenceJacobian(benchmark::State& bench, int perturbations) {
  Vector y;
  RunState state = setA(perturbations, y);
  Model model(state);
  std::size_t evaluations = 0;
  const ode::NumericalJacobian::Function f = [&](double t, const Vector& at, Vector& dydt) {
    ++evaluations;
    equations(model, t, at, dydt);
  };
  ode::NumericalJacobian numerical(9);
  Vector fy(9);
  equations(model, 0, y, fy);
  Matrix J(9, 9);
  double t = 0;
  for (auto _ : bench) {
    t = t < 11.9 ? t + 0.01 : 0;
    numerical(f, t, y, fy, 1e-6, J);
    benchmark::DoNotOptimize(J.data());
  }
  bench.counters["evaluations"] =
      benchmark::Counter(double(evaluations), benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(BM_Equations, unperturbed, 0);
BENCHMARK_CAPTURE(BM_Equations, threePerturbations, 3);
BENCHMARK_CAPTURE(BM_AnalyticJacobian, unperturbed, 0);
BENCHMARK_CAPTURE(BM_AnalyticJacobian, threePerturbations, 3);
BENCHMARK_CAPTURE(BM_FiniteDifferenceJacobian, unperturbed, 0);
BENCHMARK_CAPTURE(BM_FiniteDifferenceJacobian, threePerturbations, 3);

}  // namespace
}  // namespace zelquin
