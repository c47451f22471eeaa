// Measured convergence orders of ode45 and ode23 on problems with known solutions: the
// global order with fixed steps (forward and backward), the order of one step's local
// error, of its error estimate and of the continuous extension.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "problems/oscillator_riccati.h"
#include "solvers/explicit_rk.h"
#include "solvers/ode_test_support.h"
#include "solvers/stepper_harness.h"

namespace zelquin::ode {
namespace {

using testing::logLogSlope;
using testing::maxAbsDifference;
using testing::MethodCase;

// A fitted order is accepted within 0.3 of the theory. A wrong coefficient breaks an order
// condition and lowers the order by at least 1, so 0.3 separates right from wrong with room
// on both sides; the ladders below were chosen in the asymptotic range, where the next
// term of the error expansion moves the fitted slope by less than 0.15.
constexpr double kOrderSlack = 0.3;

struct Problem {
  const char* name;
  RightHandSide rhs;
  std::function<Vector(double)> exact;
};

const Problem kProblems[] = {
    {"oscillator+Riccati", problems::OscillatorRiccati::rhs, problems::OscillatorRiccati::exact},
    {"non-autonomous exp(sin t)", problems::SineGrowth::rhs, problems::SineGrowth::exact},
};

class ConvergenceTest : public ::testing::TestWithParam<const MethodCase*> {
 protected:
  const MethodCase& method() const { return *GetParam(); }
};

// With MaxStep = span/N and a loose tolerance every step is exactly MaxStep long (checked),
// so this is the fixed-step global error: O(N^-p), measured as the largest error over the
// step ends, and with Refine 4 also over the interpolated points (there the continuous
// extension adds its local error, O(h^5) for ode45 and O(h^4) for ode23, so the global
// order still governs).
TEST_P(ConvergenceTest, GlobalErrorWithFixedStepsHasTheMethodsOrder) {
  // Steps of 0.25 down to 1/64 on [2, 12]: the Riccati component 1/(1+t) has its pole three
  // units away, so even the coarsest rung is in the asymptotic range; the finest keeps the
  // error (about 1e-11 for ode45) well above the round-off of 640 steps.
  const std::vector<int> ladder{40, 80, 160, 320, 640};
  for (const Problem& problem : kProblems) {
    for (const bool backward : {false, true}) {
      SCOPED_TRACE(std::string(problem.name) + (backward ? ", backward" : ", forward"));
      const double t0 = backward ? 12 : 2;
      const double tf = backward ? 2 : 12;
      testing::FixedStepOrders orders;
      ASSERT_NO_FATAL_FAILURE(testing::measureFixedStepOrders(
          method().solve, problem.rhs, problem.exact, t0, tf, ladder, {}, orders));
      RecordProperty(std::string(problem.name) + (backward ? " backward" : " forward"),
                     std::to_string(orders.mesh) + " / dense " + std::to_string(orders.dense));
      EXPECT_NEAR(orders.mesh, method().order, kOrderSlack);
      EXPECT_NEAR(orders.dense, method().order, kOrderSlack);
    }
  }
}

// One step of size h from the exact solution at t = 0.5, h = 0.2 ... 0.0125: the local
// error is O(h^(p+1)), the estimate O(h^(q+1)) (q the embedded order), and the continuous
// extension at s = 1/4, 1/2, 3/4 is O(h^(d+1)). With AbsTol = RelTol = 1 the weights are 1
// (|y_i| <= 1 here), so the error norm is the plain maximum of the estimate.
TEST_P(ConvergenceTest, OneStepErrorsHaveTheirOrders) {
  std::vector<double> hs, local, estimate, dense;
  for (int k = 0; k < 5; ++k) {
    const double t0 = 0.5;
    const double h = 0.2 / (1 << k);
    testing::StepperHarness harness(problems::OscillatorRiccati::rhs, 3, {1, 1, 1});
    ExplicitRungeKutta stepper(*method().method);
    harness.start(stepper, t0, problems::OscillatorRiccati::exact(t0));
    ASSERT_EQ(stepper.attempt({t0, t0 + h, h, 1e-15, {}}).outcome, AttemptOutcome::kAccepted);
    stepper.accept();
    double worstDense = 0;
    for (const double s : {0.25, 0.5, 0.75}) {
      Vector y(3);
      stepper.interpolate(s, y);
      worstDense =
          std::max(worstDense, maxAbsDifference(y, problems::OscillatorRiccati::exact(t0 + s * h)));
    }
    hs.push_back(h);
    local.push_back(
        maxAbsDifference(stepper.solution(), problems::OscillatorRiccati::exact(t0 + h)));
    estimate.push_back(stepper.lastError());
    dense.push_back(worstDense);
  }
  const double localOrder = logLogSlope(hs, local);
  RecordProperty("local", std::to_string(localOrder));
  RecordProperty("estimate", std::to_string(logLogSlope(hs, estimate)));
  RecordProperty("dense", std::to_string(logLogSlope(hs, dense)));
  // Dormand-Prince keeps its fifth-order error constants small by design, so the h^7 term
  // still lifts the local slope above 6 on this ladder (6.3 - 6.7); only the lower side is
  // a test of the coefficients.
  EXPECT_GT(localOrder, method().order + 1 - kOrderSlack);
  EXPECT_LT(localOrder, method().order + 2);
  EXPECT_NEAR(logLogSlope(hs, estimate), method().estimateOrder + 1, kOrderSlack);
  EXPECT_NEAR(logLogSlope(hs, dense), method().denseOrder + 1, kOrderSlack);
}

INSTANTIATE_TEST_SUITE_P(ExplicitPairs, ConvergenceTest,
                         ::testing::Values(&testing::kOde45Case, &testing::kOde23Case),
                         testing::methodName);

}  // namespace
}  // namespace zelquin::ode
