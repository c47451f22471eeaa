// One evaluation of the model right-hand side, as the integrators make it at every stage:
// parameter set A under a ten-day light schedule, the example's twelve output codes, with
// and without parameter perturbations in force.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "entry/run_state.h"
#include "model/equations.h"

namespace zelquin {
namespace {

std::vector<double> numbersIn(const std::string& path) {
  std::ifstream in(path);
  std::vector<double> values;
  for (double v; in >> v;) values.push_back(v);
  return values;
}

void BM_Equations(benchmark::State& bench, int perturbations) {
  const std::string set =
      std::string(ZELQUIN_SOURCE_DIR) + "/tests/fixtures/model_equations/set_a/";
  RunState state;
  state.modelname = "m";
  state.PARAM_VALS = numbersIn(set + "Params.txt");
  const std::vector<double> states = numbersIn(set + "States.txt");
  const Vector y = Eigen::Map<const Vector>(states.data(), Eigen::Index(states.size()));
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
  Vector dydt(9);
  // Times a step apart, as within one step of a run, so the light cursor moves little.
  double t = 0;
  for (auto _ : bench) {
    t = t < 240 ? t + 0.01 : 0;
    equations(state, t, y, dydt);
    benchmark::DoNotOptimize(dydt.data());
  }
}
BENCHMARK_CAPTURE(BM_Equations, unperturbed, 0);
BENCHMARK_CAPTURE(BM_Equations, threePerturbations, 3);

}  // namespace
}  // namespace zelquin
