// The trapezoidal rule (ode23t): the orders of one step and of its interpolant, its error
// estimate from past solutions against the true local error in each of its three forms
// (first step, second step, later steps) on an irregular step sequence, and on a stiff
// component.
#include "solvers/trapezoid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "problems/oscillator_riccati.h"
#include "problems/prothero_robinson.h"
#include "solvers/ode_test_support.h"
#include "solvers/stepper_harness.h"

namespace zelquin::ode {
namespace {

using problems::OscillatorRiccati;
using testing::logLogSlope;
using testing::StepperHarness;

// Steps of h times these from t = 0.8 (irregular, so that the divided differences are
// tested with unequal spacing), with weights 1 (RelTol = AbsTol = 1).
constexpr double kPattern[] = {1, 0.7, 1.3, 0.9, 1.1};

struct StepErrors {
  Vector estimate[5];
  Vector local[5];  // ours minus the exact flow from the step's start
  double dense[5];  // largest interpolant error inside the step, against the same flow
};

StepErrors run(double h) {
  StepperHarness harness(OscillatorRiccati::rhs, 3, {1, 1, 1}, OscillatorRiccati::jacobian);
  Trapezoid stepper;
  double t = 0.8;
  harness.start(stepper, t, OscillatorRiccati::exact(t));
  StepErrors out;
  for (int k = 0; k < 5; ++k) {
    const Vector start = stepper.solution();
    const double step = h * kPattern[k];
    EXPECT_EQ(harness.step(stepper, t, step).outcome, AttemptOutcome::kAccepted);
    out.estimate[k] = stepper.lastErrorEstimate();
    out.local[k] = stepper.solution() - OscillatorRiccati::flow(start, step);
    out.dense[k] = 0;
    for (const double s : {0.25, 0.5, 0.75}) {
      Vector y(3);
      stepper.interpolate(s, y);
      out.dense[k] = std::max(out.dense[k],
                              (y - OscillatorRiccati::flow(start, s * step)).cwiseAbs().maxCoeff());
    }
    t += step;
  }
  return out;
}

// h = 0.2 ... 0.0125. The local error is O(h^3) = (h^3/12) y''', the interpolant's O(h^3)
// (the quadratic through three solutions) from the second step on; on the first step it is
// the line through the step's ends, O(h^2) = (h^2/8) |y''|, a quarter of the first
// estimate's (h^2/2) |y''| and so within the tolerance that keeps that step short.
// The estimates:
// - first step: y_1 - (y_0 + h f_0), O(h^2), an over-estimate that keeps the first step
//   short;
// - from the second step on (with the double node at t_0 first, then four solutions):
//   tends to the true local error on this irregular sequence, the largest difference
//   relative to the largest error shrinking like h, below 5 % at the finest h. (A third
//   divided difference taken as y'''/6 alone, ignoring the earlier steps' errors in the
//   solutions, stays 8 % low for equal steps and up to 40 % low for these.)
TEST(TrapezoidStepTest, LocalErrorEstimatesAndInterpolantHaveTheirOrders) {
  std::vector<double> hs, local, first, dense, firstDense, laterOff;
  double firstDenseToEstimate = 0;
  for (int level = 0; level < 5; ++level) {
    const double h = 0.2 / (1 << level);
    const StepErrors e = run(h);
    hs.push_back(h);
    local.push_back(e.local[2].cwiseAbs().maxCoeff());
    first.push_back(e.estimate[0].cwiseAbs().maxCoeff());
    dense.push_back(*std::max_element(std::begin(e.dense) + 1, std::end(e.dense)));
    firstDense.push_back(e.dense[0]);
    firstDenseToEstimate =
        std::max(firstDenseToEstimate, e.dense[0] / e.estimate[0].cwiseAbs().maxCoeff());
    double off = 0;
    for (int k = 1; k < 5; ++k) {
      off = std::max(off, (e.estimate[k] - e.local[k]).cwiseAbs().maxCoeff() /
                              e.local[k].cwiseAbs().maxCoeff());
    }
    laterOff.push_back(off);
  }
  RecordProperty("local", testing::scientific(logLogSlope(hs, local)));
  RecordProperty("|estimate - error| / |error|", testing::scientific(laterOff.back()));
  EXPECT_NEAR(logLogSlope(hs, local), 3, 0.3);
  EXPECT_NEAR(logLogSlope(hs, first), 2, 0.3);
  EXPECT_NEAR(logLogSlope(hs, dense), 3, 0.3);
  EXPECT_NEAR(logLogSlope(hs, firstDense), 2, 0.3);
  EXPECT_LT(firstDenseToEstimate, 0.5);
  EXPECT_LT(laterOff.back(), 0.05);
  EXPECT_LT(laterOff.back(), laterOff[2] / 2.5);  // h four times shorter
}

// Prothero-Robinson with lambda = -1e6 along its smooth solution cos t, steps of 1e-3
// (h |lambda| = 1e3): the rule's true local error is tiny there (the stiff component
// follows cos t), and slopes would carry the solution's errors times 1e6; the estimate
// from solution values stays of the non-stiff size (h^3/12) |y'''| = (h^3/12) |sin t|, a
// bounded over-estimate, on every step, and never below the true error.
TEST(TrapezoidStepTest, EstimateStaysBoundedOnAStiffComponent) {
  const problems::ProtheroRobinson problem{-1e6};
  StepperHarness harness(
      [&problem](double t, const Vector& y, Vector& dydt) { problem.rhs(t, y, dydt); }, 1,
      {1, 1, 1}, [&problem](double t, const Vector& y, Matrix& J) { problem.jacobian(t, y, J); });
  Trapezoid stepper;
  double t = 0.5;
  harness.start(stepper, t, problems::ProtheroRobinson::exact(t));
  const double h = 1e-3;
  double worst = 0;
  for (int k = 0; k < 20; ++k) {
    const double step = h * kPattern[k % 5];
    const Vector start = stepper.solution();
    ASSERT_EQ(harness.step(stepper, t, step).outcome, AttemptOutcome::kAccepted);
    t += step;
    if (k < 2) continue;  // the first two forms are for starting only
    const double smooth = step * step * step / 12 * std::abs(std::sin(t));
    const double estimate = std::abs(stepper.lastErrorEstimate()[0]);
    // The true local error: ours minus the exact solution from the step's start, which
    // returns to cos t within the step (exp(-1e3) of the deviation is left).
    const double trueError = std::abs(stepper.solution()[0] - std::cos(t));
    (void)start;
    EXPECT_LT(estimate, 3 * smooth) << "step " << k;
    EXPECT_GE(estimate, trueError) << "step " << k;
    worst = std::max(worst, estimate / smooth);
  }
  RecordProperty("estimate / smooth scale", testing::scientific(worst));
}

// A stiff component knocked off its smooth solution: Prothero-Robinson with lambda = -1e6
// from cos(0.5) + 1e-4, forty steps of 1e-2 (h |lambda| = 1e4), every attempt accepted.
// The rule alone flips the deviation every step and keeps it: R(-1e4) = -0.9996, 1e-4
// after forty steps. Taking the flipping estimate's stiff part off each new solution makes
// it decay instead (by about 0.63 per step for equal steps, once four solutions are
// known): 5e-8 after twenty steps, then below the smooth local error h^3/12 = 8e-8.
TEST(TrapezoidStepTest, RingingOfAStiffComponentDecays) {
  const problems::ProtheroRobinson problem{-1e6};
  StepperHarness harness(
      [&problem](double t, const Vector& y, Vector& dydt) { problem.rhs(t, y, dydt); }, 1,
      {1, 100, 100},
      [&problem](double t, const Vector& y, Matrix& J) { problem.jacobian(t, y, J); });
  Trapezoid stepper;
  double t = 0.5;
  harness.start(stepper, t, Vector::Constant(1, std::cos(t) + 1e-4));
  std::vector<double> deviation;
  for (int k = 0; k < 40; ++k) {
    ASSERT_EQ(harness.step(stepper, t, 1e-2).outcome, AttemptOutcome::kAccepted);
    t += 1e-2;
    deviation.push_back(stepper.solution()[0] - std::cos(t));
  }
  RecordProperty("deviation after 10, 20, 40 steps", testing::scientific(deviation[9]) + ", " +
                                                         testing::scientific(deviation[19]) + ", " +
                                                         testing::scientific(deviation[39]));
  EXPECT_LT(std::abs(deviation[19]), 1e-6);
  EXPECT_LT(std::abs(deviation[39]), 1e-6 / 12);
}

}  // namespace
}  // namespace zelquin::ode
