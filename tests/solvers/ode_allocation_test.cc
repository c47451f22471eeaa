// After its first step an integration runs on the storage it set up: no accepted step
// allocates, with the rejected attempts, Refine points, Jacobians, factorisations, order
// changes and restarts at jumps between two of them. The storage of the kept points grows
// now and then by doubling; a step in which it grew is not counted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "ode_test_support.h"
#include "platform/types.h"
#include "solvers/ode_solver.h"
#include "support/heap_count.h"

namespace zelquin::ode {
namespace {

using testing::MethodCase;
using zelquin::testing::heapAllocations;

// Nine states, as many as the program integrates: a Van der Pol pair (mu = 1) and seven
// levels that it and a light drive, the light on for 6 h and off for 6 h, from t = 0.
struct LitChain {
  static constexpr double kHalfDay = 6;
  static constexpr int kLevels = 7;

  static double light(double t) { return std::fmod(t, 2 * kHalfDay) < kHalfDay ? 1 : 0; }
  static double removal(Eigen::Index k) { return 0.25 * double(k); }

  static void rhs(double t, const Vector& y, Vector& dydt) {
    dydt[0] = y[1];
    dydt[1] = (1 - y[0] * y[0]) * y[1] - y[0];
    for (Eigen::Index k = 2; k < 2 + kLevels; ++k) {
      dydt[k] = light(t) + 0.1 * y[0] - removal(k) * y[k];
    }
  }
  static void jacobian(double /*t*/, const Vector& y, Matrix& J) {
    J.setZero(2 + kLevels, 2 + kLevels);
    J(0, 1) = 1;
    J(1, 0) = -2 * y[0] * y[1] - 1;
    J(1, 1) = 1 - y[0] * y[0];
    for (Eigen::Index k = 2; k < 2 + kLevels; ++k) {
      J(k, 0) = 0.1;
      J(k, k) = -removal(k);
    }
  }
  static std::vector<double> switches(double tf) {
    std::vector<double> times;
    for (double t = kHalfDay; t < tf; t += kHalfDay) times.push_back(t);
    return times;
  }
};

// The steps after the first in which something was allocated: "t = 12.5: 2".
std::vector<std::string> allocatingSteps(const MethodCase& method, bool exactJacobian) {
  constexpr double kEnd = 48;
  constexpr std::size_t kRefine = 2;  // a Refine point and the end per step
  OdeOptions options;
  options.relTol = 1e-6;
  options.absTol = 1e-8;
  options.refine = double(kRefine);
  options.breakpoints = LitChain::switches(kEnd);
  if (exactJacobian) options.jacobian = &LitChain::jacobian;
  bool grew = false;
  options.beforeGrowth = [&grew](double, std::size_t) { grew = true; };
  std::size_t delivered = 0;
  std::size_t before = 0;
  std::vector<std::string> found;
  options.outputFcn = [&](double t, const Vector&, OutputFlag flag) {
    const std::size_t now = heapAllocations();
    if (flag == OutputFlag::kStep && ++delivered > kRefine && !grew && now != before) {
      std::ostringstream step;
      step << "t = " << t << ": " << now - before;
      found.push_back(step.str());
    }
    grew = false;
    before = heapAllocations();
    return 0;
  };
  Vector y0 = Vector::Zero(2 + LitChain::kLevels);
  y0[0] = 2;
  const OdeResult result = method.solve(&LitChain::rhs, 0, kEnd, y0, options);
  EXPECT_EQ(result.t.back(), kEnd);
  // Enough of what could allocate happened: rejections, and restarts at every switch.
  EXPECT_GT(result.stats.failedSteps, 0U);
  EXPECT_EQ(result.stats.restarts, options.breakpoints.size());
  return found;
}

class OdeAllocationTest : public ::testing::TestWithParam<const MethodCase*> {};

TEST_P(OdeAllocationTest, AcceptedStepsAfterTheFirstAllocateNothing) {
  for (const bool exactJacobian : {true, false}) {
    SCOPED_TRACE(exactJacobian ? "the exact Jacobian" : "finite differences");
    EXPECT_EQ(allocatingSteps(*GetParam(), exactJacobian), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Integrators, OdeAllocationTest,
                         ::testing::ValuesIn(testing::kIntegratorCases), testing::methodName);

}  // namespace
}  // namespace zelquin::ode
