// Shared pieces of the integrator tests: the methods under test with their orders, the
// slope fit of a convergence study, and the reference states computed by SciPy.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/types.h"
#include "solvers/explicit_rk.h"
#include "solvers/ode_solver.h"

namespace zelquin::ode::testing {

struct MethodCase {
  const char* name;
  OdeSolverFunction solve;
  const ExplicitMethod* method;  // the explicit pairs' tableau and tuning; null for the others
  int order;                     // global error O(h^order); 0 for a method of variable order
  int estimateOrder;             // the error estimate is O(h^(estimateOrder + 1))
  int denseOrder;                // the continuous extension's local error is O(h^(denseOrder + 1))
  int evaluationsPerAttempt;     // of an accepted attempt; 0 when it varies
  int evaluationsPerRejection;   // of a rejected one (whose estimates were finite)
  double firstRejectionFloor;    // the smallest factor after a step's first rejection
  std::size_t defaultRefine;
};

inline const MethodCase kOde45Case{"ode45", &ode45, &kOde45Method, 5, 4, 4, 6, 6, 0.1, 4};
inline const MethodCase kOde23Case{"ode23", &ode23, &kOde23Method, 3, 2, 3, 3, 3, 0.5, 1};
// PECE: the prediction and the correction are evaluated; a rejection is decided after the
// first. Every rejection halves the step.
inline const MethodCase kOde113Case{"ode113", &ode113, nullptr, 0, 0, 0, 2, 1, 0.5, 1};
// The Jacobian and the time derivative once per step (n + 1 evaluations, n = 3 for the
// suites' oscillator+Riccati), F1 and F2 per attempt: 3 + 3 for a step's accepted attempt,
// 2 for each rejected one.
inline const MethodCase kOde23sCase{"ode23s", &ode23s, nullptr, 2, 2, 2, 6, 2, 0.5, 1};
// Newton iterations: the evaluations of an attempt vary (0 stands for "not fixed"); the
// first rejection shrinks by the estimate, at most tenfold.
inline const MethodCase kOde15sCase{"ode15s", &ode15s, nullptr, 0, 0, 0, 0, 0, 0.1, 1};
// The implicit one-step methods: their Newton iterations take a varying number of
// evaluations (0 below), plus one at each accepted solution.
inline const MethodCase kOde23tCase{"ode23t", &ode23t, nullptr, 2, 2, 2, 0, 0, 0.5, 1};
inline const MethodCase kOde23tbCase{"ode23tb", &ode23tb, nullptr, 2, 2, 2, 0, 0, 0.5, 1};

// Every integrator of the suite, for the suites that hold for all of them.
inline const MethodCase* const kIntegratorCases[] = {
    &kOde45Case, &kOde23Case, &kOde113Case, &kOde23sCase, &kOde23tCase, &kOde23tbCase, &kOde15sCase,
};

inline std::string methodName(const ::testing::TestParamInfo<const MethodCase*>& info) {
  return info.param->name;
}

// Least-squares slope of log(y) against log(x).
inline double logLogSlope(const std::vector<double>& x, const std::vector<double>& y) {
  const double n = double(x.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double a = std::log(x[i]);
    const double b = std::log(y[i]);
    sx += a;
    sy += b;
    sxx += a * a;
    sxy += a * b;
  }
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// An output function that stops the integration after `points` delivered points: runs that
// a broken error estimate would drag out over billions of tiny steps end early instead (the
// caller then checks that the span end was reached).
inline OutputFunction workCap(std::size_t points) {
  return [points, count = std::size_t(0)](double, const Vector&, OutputFlag flag) mutable {
    return flag == OutputFlag::kStep && ++count >= points ? 1 : 0;
  };
}
inline constexpr std::size_t kWorkCap = 1'000'000;  // 100 times the largest correct run

// "1.23e-05": a figure for RecordProperty.
inline std::string scientific(double value) {
  std::ostringstream text;
  text.precision(3);
  text << value;
  return text.str();
}

inline double maxAbsDifference(const Vector& x, const Vector& y) {
  return (x - y).cwiseAbs().maxCoeff();
}

// The largest of |y_i - reference_i| / |reference_i|.
inline double maxRelativeError(const Vector& y, const Vector& reference) {
  return ((y - reference).array() / reference.array()).abs().maxCoeff();
}

// The global orders of a fixed-step run, fitted over a ladder of step counts.
struct FixedStepOrders {
  double mesh = 0;   // from the largest error at the step ends
  double dense = 0;  // from the largest error at the interpolated points
};

// Runs `solve` from t0 to tf once per rung n of `ladder`, with MaxStep = |tf - t0| / n,
// Refine 4 and tolerances so loose (0.1) that every step is exactly MaxStep long (checked,
// fatally), and fits the orders of its errors against `exact`.
inline void measureFixedStepOrders(OdeSolverFunction solve, const RightHandSide& f,
                                   const std::function<Vector(double)>& exact, double t0, double tf,
                                   const std::vector<int>& ladder, const JacobianFunction& jacobian,
                                   FixedStepOrders& orders) {
  std::vector<double> steps, meshErrors, denseErrors;
  for (const int n : ladder) {
    OdeOptions options;
    options.relTol = 0.1;  // loose: the step never falls below MaxStep
    options.absTol = 0.1;
    options.maxStep = std::abs(tf - t0) / n;
    options.refine = 4;
    options.jacobian = jacobian;
    const OdeResult r = solve(f, t0, tf, exact(t0), options);
    ASSERT_EQ(r.stats.steps, std::size_t(n)) << "not a fixed-step run";
    ASSERT_EQ(r.stats.failedSteps, 0U);
    // Rows: t0, then per step three Refine points and the step end.
    double mesh = 0, dense = 0;
    for (std::size_t k = 0; k < r.rows(); ++k) {
      const double error = maxAbsDifference(r.row(k), exact(r.t[k]));
      double& worst = k % 4 == 0 ? mesh : dense;
      worst = std::max(worst, error);
    }
    steps.push_back(n);
    meshErrors.push_back(mesh);
    denseErrors.push_back(dense);
  }
  orders.mesh = -logLogSlope(steps, meshErrors);
  orders.dense = -logLogSlope(steps, denseErrors);
}

// The states of tests/fixtures/ode_references.txt (tests/fixtures/make_ode_references.py):
// reference(name) lists (t, y) in file order.
class References {
 public:
  References() {
    std::ifstream in(std::string(ZELQUIN_SOURCE_DIR) + "/tests/fixtures/ode_references.txt");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      std::string name;
      double t = 0;
      fields >> name >> t;
      std::vector<double> values;
      for (double v = 0; fields >> v;) values.push_back(v);
      Vector y = Eigen::Map<const Vector>(values.data(), Eigen::Index(values.size()));
      table_[name].emplace_back(t, y);
    }
  }
  const std::vector<std::pair<double, Vector>>& operator()(const std::string& name) const {
    static const std::vector<std::pair<double, Vector>> kNone;
    const auto found = table_.find(name);
    return found == table_.end() ? kNone : found->second;
  }

 private:
  std::map<std::string, std::vector<std::pair<double, Vector>>> table_;
};

}  // namespace zelquin::ode::testing
