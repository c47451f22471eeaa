// ode113's formulas and policies: the order of each fixed-order predictor-corrector and of
// its interpolant, the start at order 1 at every jump, and orders that follow the tolerance.
#include "solvers/adams_pece.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "problems/stepped_oscillator.h"
#include "problems/two_body.h"
#include "solvers/integrator_driver.h"
#include "solvers/ode_test_support.h"

namespace zelquin::ode {
namespace {

using testing::logLogSlope;

// Quadrature, y' = cos(t): f does not depend on y, so every slope in the history is exact
// and the increment of a step, y_{n+1} - y_n, has exactly the local error of the formulas
// used, whatever the earlier steps did. At order k the corrector is the Adams-Moulton
// formula of order k + 1, whose local error is O(h^(k+2)); the interpolant integrates the
// polynomial through the k + 1 latest slopes, so it too errs by O(h^(k+2)) over a step.
//
// The steps are kept constant (MaxStep = h; tolerances so loose that every step passes and
// the controller asks to double), the order is capped at k, and only steps made at order k
// are measured (the start rises from order 1). A wrong coefficient g_i, beta_i or the
// predictor's partial sums break the order of the step; a wrong recurrence in the
// interpolant breaks its order.
TEST(AdamsPeceTest, FixedOrderFormulasAndTheirInterpolantHaveTheirOrders) {
  const auto cosine = [](double t, const Vector&, Vector& dydt) { dydt[0] = std::cos(t); };
  for (int k = 1; k <= 8; ++k) {
    SCOPED_TRACE("order " + std::to_string(k));
    // Ladders in the asymptotic range, above round-off.
    const double h0 = k <= 3 ? 0.1 : k <= 6 ? 0.4 : 0.8;
    std::vector<double> hs, stepErrors, denseErrors;
    for (const double h : {h0, h0 / 2, h0 / 4}) {
      AdamsPece stepper(k);
      double stepError = 0, denseError = 0;
      double tPrev = 0, yPrev = 0;
      std::vector<std::pair<double, double>> refined;  // the step's interior points
      OdeOptions options;
      options.relTol = 1e10;
      options.absTol = 1e10;
      options.maxStep = h;
      options.refine = 2;
      options.outputFcn = [&](double t, const Vector& y, OutputFlag flag) {
        if (flag != OutputFlag::kStep) {
          tPrev = t;
          yPrev = y[0];
          return 0;
        }
        refined.emplace_back(t, y[0]);
        if (refined.size() < 2) return 0;  // the step end comes after its interior point
        if (stepper.orderOfLastStep() == k && t >= 10) {
          stepError =
              std::max(stepError, std::abs((y[0] - yPrev) - (std::sin(t) - std::sin(tPrev))));
          const auto [tau, u] = refined.front();
          denseError = std::max(denseError, std::abs((u - y[0]) - (std::sin(tau) - std::sin(t))));
        }
        refined.clear();
        tPrev = t;
        yPrev = y[0];
        return 0;
      };
      integrate(stepper, cosine, 0, 20, Vector::Zero(1), options, 1);
      ASSERT_GT(stepError, 0) << "no step at order " << k << " with h = " << h;
      hs.push_back(h);
      stepErrors.push_back(stepError);
      denseErrors.push_back(denseError);
    }
    EXPECT_NEAR(logLogSlope(hs, stepErrors), k + 2, 0.3);
    EXPECT_NEAR(logLogSlope(hs, denseErrors), k + 2, 0.3);
  }
}

// An oscillator forced by a step at t = 3.3: y1'' = -y1 + (0 before the jump, 1 from it on).
// The history before the jump describes the unforced slopes, so the step after it must
// start at order 1 from the new side's slope; a stepper that kept its history would
// predict with the old slopes. The oscillator is neutral in both directions, so the error
// at the end stays a modest multiple of the tolerance.
TEST(AdamsPeceTest, EveryJumpStartsAfreshAtOrderOne) {
  constexpr double kJump = 3.3;
  const problems::SteppedOscillator problem{kJump, 1, 0};
  const auto f = [&](double t, const Vector& y, Vector& dydt) { problem.rhs(t, y, dydt); };
  const auto exact = [&](double t) { return problem.exact(t); };
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    const double t0 = forward ? 0 : 8;
    const double tf = forward ? 8 : 0;
    AdamsPece stepper;
    std::vector<std::pair<double, int>> orders;  // (step end, its order)
    OdeOptions options;
    options.relTol = 1e-8;
    options.absTol = 1e-10;
    options.breakpoints = {kJump};
    options.outputFcn = [&](double t, const Vector&, OutputFlag flag) {
      if (flag == OutputFlag::kStep) orders.emplace_back(t, stepper.orderOfLastStep());
      return 0;
    };
    const OdeResult r = integrate(stepper, f, t0, tf, exact(t0), options, 1);
    EXPECT_EQ(r.stats.restarts, 1U);
    // A fresh start fits the new side at once; a kept history fails step after step.
    EXPECT_LE(r.stats.failedSteps, 2U);
    const auto atJump =
        std::find_if(orders.begin(), orders.end(), [](const auto& o) { return o.first == kJump; });
    ASSERT_NE(atJump, orders.end());
    ASSERT_NE(atJump + 1, orders.end());
    EXPECT_GE(atJump->second, 4) << "the order had risen before the jump";
    EXPECT_EQ((atJump + 1)->second, 1) << "the first step after the jump";
    EXPECT_LT(testing::maxAbsDifference(r.row(r.rows() - 1), exact(tf)), 1e-6);
  }
}

// The order follows the tolerance: on the two-body problem (e = 0.5) the mean order of the
// steps rises as the tolerance tightens, from about 6 at 1e-3 to 11 at 1e-12, where the
// top order 12 is reached. An order rule that never raises the order (or always lowers
// it) fails here; so does one that goes to the top at every tolerance.
TEST(AdamsPeceTest, TheOrderRisesAsTheToleranceTightens) {
  const problems::TwoBody problem{0.5};
  const auto highestOrder = [&](double tol) {
    AdamsPece stepper;
    int highest = 0;
    double sum = 0;
    std::size_t steps = 0;
    OdeOptions options;
    options.relTol = tol;
    options.absTol = 1e-3 * tol;
    options.outputFcn = [&](double, const Vector&, OutputFlag flag) {
      if (flag == OutputFlag::kStep) {
        highest = std::max(highest, stepper.orderOfLastStep());
        sum += stepper.orderOfLastStep();
        ++steps;
      }
      return 0;
    };
    integrate(stepper, problems::TwoBody::rhs, 0, 2 * std::acos(-1.0), problem.exact(0), options,
              1);
    return std::pair{highest, sum / double(steps)};
  };
  const auto [loose, looseMean] = highestOrder(1e-3);
  const double middleMean = highestOrder(1e-7).second;
  const auto [tight, tightMean] = highestOrder(1e-12);
  EXPECT_LT(looseMean, 8);
  EXPECT_EQ(tight, 12);
  EXPECT_LT(loose, 12);
  EXPECT_LT(looseMean, middleMean);
  EXPECT_LT(middleMean, tightMean);
}

}  // namespace
}  // namespace zelquin::ode
