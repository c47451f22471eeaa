// The simplified Newton helper of the one-step implicit methods: when it forms a Jacobian
// and refactors, and how its iteration converges or gives up.
#include "solvers/simplified_newton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "solvers/newton_monitor.h"
#include "solvers/stepper_harness.h"

namespace zelquin::ode {
namespace {

using testing::StepperHarness;

constexpr double kInf = std::numeric_limits<double>::infinity();

// y' = -k y^3: the trapezoidal equation x = y + (h/2)(f(y) + f(x)) has one real root, and
// for h k >> 1 the iteration matrix of J(y) = -3 k y^2 is far too steep there (the root
// is small, where f' is small): the simplified iteration crawls and gives up.
constexpr double kRate = 1e3;
void cubicDecay(double, const Vector& y, Vector& dydt) { dydt[0] = -kRate * y[0] * y[0] * y[0]; }

struct CubicDecay {
  StepperHarness harness{cubicDecay, 1, {1e-3, 1e-6, 1e-3}};
  Vector y = Vector::Ones(1);
  Vector fy = Vector::Constant(1, -kRate);
  Vector z = Vector::Zero(1), x = Vector::Zero(1), base = Vector::Zero(1);

  // One trapezoidal solve of size h from y, as ode23t does; true if it converged.
  bool trapezoid(SimplifiedNewton& newton, double h) {
    newton.beginAttempt(0, y, fy, h);
    if (!newton.factor(h / 2)) return false;
    base = y + (h / 2) * fy;
    z = h * fy;
    return newton.solve(h, h, 0.5, base, y, z, x).kind ==
           SimplifiedNewton::Outcome::Kind::kConverged;
  }
};

TEST(SimplifiedNewtonTest, ConvergesToTheRuleAndGivesUpWhenTheStepIsFarTooLong) {
  CubicDecay s;
  SimplifiedNewton newton;
  newton.start(s.harness.context, 1);
  ASSERT_TRUE(s.trapezoid(newton, 1e-4));
  // The root of g(x) = x - 1 - (h/2)(f(1) + f(x)) = 0 by bisection; the iteration stops
  // when its rate test puts x within its tolerance, 3e-5 of max(|y|, |x|) = 1, of it.
  const double h = 1e-4;
  const auto g = [h](double x) { return x - 1 - (h / 2) * (-kRate - kRate * x * x * x); };
  double low = 0, high = 1;
  for (int k = 0; k < 200; ++k) (g((low + high) / 2) < 0 ? low : high) = (low + high) / 2;
  EXPECT_NEAR(s.x[0], low, 3e-5);
  EXPECT_GT(std::abs(s.x[0] - 1), 1e-2) << "the step did move the solution";
  EXPECT_LE(newton.iterations(), NewtonMonitor::kMaxIterations);
  EXPECT_FALSE(s.trapezoid(newton, 1));
  EXPECT_EQ(s.harness.stats.jacobians, 1U);
}

// J is formed at the first attempt, then kept: renewed after a failure only if it is stale
// (a step was accepted since), at an attempt whose |h| is more than ten times longer or
// shorter than the one it was formed for (only if stale), and after a jump. M is factored
// once per value of c h and after every new J.
TEST(SimplifiedNewtonTest, FormsJacobiansAndFactorsOnlyWhenThePolicySays) {
  CubicDecay s;
  const OdeStats& stats = s.harness.stats;
  SimplifiedNewton newton;
  newton.start(s.harness.context, 1);
  newton.beginAttempt(0, s.y, s.fy, 1e-3);
  EXPECT_EQ(stats.jacobians, 1U);
  EXPECT_TRUE(newton.fresh());
  EXPECT_TRUE(newton.factor(5e-4));
  EXPECT_TRUE(newton.factor(5e-4));
  EXPECT_EQ(stats.decompositions, 1U) << "the same c h";
  EXPECT_TRUE(newton.factor(4e-4));
  EXPECT_EQ(stats.decompositions, 2U);

  EXPECT_FALSE(newton.refreshAfterFailure()) << "fresh: the caller shrinks h";
  newton.beginAttempt(0, s.y, s.fy, 1e-5);  // 100 times shorter, but J is of this point
  EXPECT_EQ(stats.jacobians, 1U);

  newton.stepAccepted();
  EXPECT_FALSE(newton.fresh());
  newton.beginAttempt(0, s.y, s.fy, 9e-3);  // within ten times the 1e-3 of J
  newton.beginAttempt(0, s.y, s.fy, 1.1e-4);
  EXPECT_EQ(stats.jacobians, 1U);
  EXPECT_TRUE(newton.refreshAfterFailure()) << "stale: a fresh J, and the step is retried";
  EXPECT_EQ(stats.jacobians, 2U);
  EXPECT_TRUE(newton.fresh());
  EXPECT_TRUE(newton.factor(4e-4));
  EXPECT_EQ(stats.decompositions, 3U) << "a new J, the same c h";

  newton.stepAccepted();
  newton.beginAttempt(0, s.y, s.fy, 1.2e-2);  // J was formed for 1.1e-4
  EXPECT_EQ(stats.jacobians, 3U);
  newton.stepAccepted();
  newton.beginAttempt(0, s.y, s.fy, 1.3e-3);  // 9.2 times shorter than 1.2e-2
  EXPECT_EQ(stats.jacobians, 3U);
  newton.beginAttempt(0, s.y, s.fy, 1.1e-3);  // 10.9 times
  EXPECT_EQ(stats.jacobians, 4U);

  newton.jumped();
  newton.beginAttempt(0, s.y, s.fy, 1.0e-3);
  EXPECT_EQ(stats.jacobians, 5U) << "after a jump, even at the same step size";

  SimplifiedNewton withoutRatioRule(kInf);
  withoutRatioRule.start(s.harness.context, 1);
  withoutRatioRule.beginAttempt(0, s.y, s.fy, 1e-3);
  withoutRatioRule.stepAccepted();
  withoutRatioRule.beginAttempt(0, s.y, s.fy, 1e3);
  EXPECT_EQ(stats.jacobians, 6U);
}

// The rate measured in a solve lets the next one on the same factors stop after one
// correction (started at the solution, that correction is tiny); a new factorisation
// forgets it, and the same start then needs a second correction to show convergence.
TEST(SimplifiedNewtonTest, ARateMeasuredWithTheSameFactorsEndsTheNextSolveAfterOneCorrection) {
  CubicDecay s;
  SimplifiedNewton newton;
  newton.start(s.harness.context, 1);
  const double h = 1e-4;
  ASSERT_TRUE(s.trapezoid(newton, h));
  ASSERT_GE(newton.iterations(), 2);
  const Vector solved = s.z;
  const auto resolve = [&] {
    s.z = solved;
    return newton.solve(h, h, 0.5, s.base, s.y, s.z, s.x).kind ==
           SimplifiedNewton::Outcome::Kind::kConverged;
  };
  ASSERT_TRUE(resolve());
  EXPECT_EQ(newton.iterations(), 1);
  ASSERT_TRUE(newton.factor(h / 4));
  ASSERT_TRUE(newton.factor(h / 2));  // factored anew: the rate is forgotten
  ASSERT_TRUE(resolve());
  EXPECT_EQ(newton.iterations(), 2);
}

// A singular iteration matrix (here from a Jacobian that is not finite) is reported, not
// solved with.
TEST(SimplifiedNewtonTest, ASingularIterationMatrixIsRefused) {
  StepperHarness harness(cubicDecay, 1, {1e-3, 1e-6, 1e-3}, [](double, const Vector&, Matrix& J) {
    J = Matrix::Constant(1, 1, std::nan(""));
  });
  SimplifiedNewton newton;
  newton.start(harness.context, 1);
  const Vector y = Vector::Ones(1), fy = Vector::Constant(1, -kRate);
  newton.beginAttempt(0, y, fy, 1e-3);
  EXPECT_FALSE(newton.factor(5e-4));
}

}  // namespace
}  // namespace zelquin::ode
