// Test helpers of the model's cycles: run states of the parameter sets under light/dark or
// darkness, their initial states, and seed runs of the model with ode45.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "entry/run_state.h"
#include "model/equations.h"
#include "model/model_test_support.h"
#include "platform/types.h"
#include "solvers/ode_solver.h"

namespace zelquin::testing {

inline const std::string kCycleFixtures = std::string(ZELQUIN_SOURCE_DIR) + "/tests/fixtures/";

inline std::vector<double> numbersIn(const std::string& path) {
  std::ifstream in(path);
  std::vector<double> values;
  for (double v; in >> v;) values.push_back(v);
  return values;
}

// A run state of the parameter set of `job` ("entrained_a" for set A, "perturbed_d" for
// set D, from tests/fixtures/model_jobs) with the nine states as outputs: in darkness for
// ever when `lightHours` is 0, else `lightHours` of light from every multiple of 24 h up to
// `lightTo`.
inline RunState stateOf(const char* job, int lightHours, int lightTo = 480) {
  RunState state;
  state.modelname = "m";
  state.PARAM_VALS = numbersIn(kCycleFixtures + "model_jobs/" + job + "/Params.txt");
  std::vector<std::vector<double>> rows;
  if (lightHours > 0) {
    for (int day = 0; 24 * day <= lightTo; ++day) {
      rows.push_back({24.0 * day, 1});
      rows.push_back({24.0 * day + lightHours, 0});
    }
  } else {
    rows.push_back({0, 0});
  }
  state.LD_DEF = tableOf(rows);
  state.HAS_LD = 1;
  state.OPREQUIRED = {1, 2, 3, 4, 5, 6, 7, 22, 26};
  state.OUTPUT.assign(9, 0.0);
  return state;
}

inline std::vector<double> initialStates(const char* job) {
  return numbersIn(kCycleFixtures + "model_jobs/" + job + "/States.txt");
}

// A run of the model from y0 at 0 to `hours`, its points from `from` on, with the settings
// of a host's run that leaves a seed: ode45 at RelTol 1e-6, AbsTol 1e-9, MaxStep 1.
struct SeedRun {
  std::vector<double> t;
  Matrix y;
};
inline SeedRun seedRun(RunState& state, const std::vector<double>& y0, double hours, double from) {
  ode::OdeOptions options;
  options.relTol = 1e-6;
  options.absTol = 1e-9;
  options.maxStep = 1;
  options.refine = 1;
  for (std::uint64_t r = 1; r < state.LD_DEF.rows(); ++r) {
    options.breakpoints.push_back(state.LD_DEF.at(r, 0));
  }
  Model model(state);
  const ode::RightHandSide f = [&model](double t, const Vector& y, Vector& dydt) {
    equations(model, t, y, dydt);
  };
  const ode::OdeResult result = ode::ode45(
      f, 0, hours, Eigen::Map<const Vector>(y0.data(), Eigen::Index(y0.size())), options);
  SeedRun run;
  std::size_t first = 0;
  while (first < result.t.size() && result.t[first] < from) ++first;
  run.t.assign(result.t.begin() + std::ptrdiff_t(first), result.t.end());
  run.y.resize(Eigen::Index(y0.size()), Eigen::Index(run.t.size()));
  for (std::size_t k = 0; k < run.t.size(); ++k) run.y.col(Eigen::Index(k)) = result.row(k + first);
  return run;
}

}  // namespace zelquin::testing
