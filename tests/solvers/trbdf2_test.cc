// TR-BDF2 (ode23tb): its coefficients in exact arithmetic, the orders of one step, its
// error estimate against the true local error (smooth and stiff), its interpolant, and
// the Jacobian policy of its Newton iterations.
#include "solvers/trbdf2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "problems/oscillator_riccati.h"
#include "problems/prothero_robinson.h"
#include "solvers/ode_test_support.h"
#include "solvers/rational.h"
#include "solvers/stepper_harness.h"

namespace zelquin::ode {
namespace {

using problems::OscillatorRiccati;
using testing::logLogSlope;
using testing::StepperHarness;
using zelquin::testing::Rational;

// r + s sqrt 2 with exact rational parts.
struct Surd {
  Rational r, s;
  Surd(int rational = 0) : r(rational), s(0) {}  // NOLINT: implicit, as for numbers
  Surd(Rational rational, Rational sqrt2 = 0) : r(rational), s(sqrt2) {}  // NOLINT
  explicit Surd(Surd2 c) : r(c.rational), s(c.sqrt2) {}
  friend Surd operator+(Surd x, Surd y) { return {x.r + y.r, x.s + y.s}; }
  friend Surd operator-(Surd x, Surd y) { return {x.r - y.r, x.s - y.s}; }
  friend Surd operator*(Surd x, Surd y) {
    return {x.r * y.r + Rational(2) * x.s * y.s, x.r * y.s + x.s * y.r};
  }
  friend Surd operator/(Surd x, Surd y) {
    // (a + b sqrt 2) / (c + d sqrt 2) = (a + b sqrt 2)(c - d sqrt 2) / (c^2 - 2 d^2).
    const Rational norm = y.r * y.r - Rational(2) * y.s * y.s;
    const Surd product = x * Surd(y.r, Rational(0) - y.s);
    return {product.r / norm, product.s / norm};
  }
  friend bool operator==(Surd x, Surd y) { return x.r == y.r && x.s == y.s; }
  friend std::ostream& operator<<(std::ostream& out, Surd x) {
    return out << x.r << " + " << x.s << " sqrt 2";
  }
};

// The tableau in exact arithmetic: c = (0, gamma, 1), rows (0, 0, 0), (d, d, 0), (w, w, d).
struct Tableau {
  Surd gamma{kTrBdf2.gamma}, d{kTrBdf2.d}, w{kTrBdf2.w};
  Surd c[3] = {0, gamma, 1};
  Surd a[3][3] = {{0, 0, 0}, {d, d, 0}, {w, w, d}};
  Surd b[3] = {w, w, d};
  Surd bHat[3] = {Surd(kTrBdf2.bHat[0]), Surd(kTrBdf2.bHat[1]), Surd(kTrBdf2.bHat[2])};
};

Surd dot(const Surd (&x)[3], const Surd (&y)[3]) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; }

TEST(TrBdf2CoefficientsTest, OrderConditionsAndStiffDecayHoldExactly) {
  const Tableau m;
  // The stage times are the row sums; gamma = 2 - sqrt 2 exactly.
  EXPECT_EQ(m.gamma, Surd(2, -1));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m.a[i][0] + m.a[i][1] + m.a[i][2], m.c[i]) << "row " << i;
  Surd ac[3], c2[3], ones[3] = {1, 1, 1};
  for (int i = 0; i < 3; ++i) {
    ac[i] = m.a[i][0] * m.c[0] + m.a[i][1] * m.c[1] + m.a[i][2] * m.c[2];
    c2[i] = m.c[i] * m.c[i];
  }
  // b: order 2 (1 and 1/2); bHat: order 3 (also 1/3 and 1/6).
  EXPECT_EQ(dot(m.b, ones), Surd(1));
  EXPECT_EQ(dot(m.b, m.c), Surd(Rational(1, 2)));
  EXPECT_FALSE(dot(m.b, c2) == Surd(Rational(1, 3))) << "b is of order 2 only";
  EXPECT_EQ(dot(m.bHat, ones), Surd(1));
  EXPECT_EQ(dot(m.bHat, m.c), Surd(Rational(1, 2)));
  EXPECT_EQ(dot(m.bHat, c2), Surd(Rational(1, 3)));
  EXPECT_EQ(dot(m.bHat, ac), Surd(Rational(1, 6)));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Surd(kTrBdf2.e[i]), m.bHat[i] - m.b[i]) << "e_" << i;

  // R(infinity) = 0: as z -> -infinity every implicit stage equation becomes
  // sum_j a_ij Y_j = 0, so Y_1 = 1, Y_2 = -a_21 / a_22, Y_3 = -(a_31 + a_32 Y_2) / a_33, and
  // the method is stiffly accurate (b = last row), so R(infinity) = Y_3.
  const Surd y2 = Surd(0) - m.a[1][0] / m.a[1][1];
  const Surd y3 = Surd(0) - (m.a[2][0] + m.a[2][1] * y2) / m.a[2][2];
  EXPECT_EQ(y3, Surd(0));

  // The second stage's iteration starts on the line through (0, z_n) and (gamma, z_gamma),
  // taken at c = 1.
  const Surd p0(kTrBdf2.predictor[0]), p1(kTrBdf2.predictor[1]);
  EXPECT_EQ(p0 + p1, Surd(1));
  EXPECT_EQ(p1 * m.gamma, Surd(1));

  // The decimal values of the literature.
  EXPECT_NEAR(kTrBdf2.gamma.value(), 0.58578643762690495, 2.3e-16);
  EXPECT_NEAR(kTrBdf2.d.value(), 0.29289321881345248, 1.2e-16);
  EXPECT_NEAR(kTrBdf2.w.value(), 0.35355339059327376, 1.2e-16);
}

// One step of size h from the exact solution at t = 0.8, h = 0.2 ... 0.0125, with weights 1
// (RelTol = AbsTol = 1): the local error is O(h^3), the estimate too, and it approaches
// the true local error component by component (ratio -> 1: the embedded formula is of order
// 3, the filter M^-1 = I + O(h)); the interpolant at s = 1/4, 1/2, 3/4 (both pieces) is
// O(h^3) against the exact solution.
TEST(TrBdf2StepTest, LocalErrorEstimateAndInterpolantHaveTheirOrders) {
  std::vector<double> hs, local, estimate, dense, worstRatio;
  for (int k = 0; k < 5; ++k) {
    const double t0 = 0.8;
    const double h = 0.2 / (1 << k);
    StepperHarness harness(OscillatorRiccati::rhs, 3, {1, 1, 1}, OscillatorRiccati::jacobian);
    TrBdf2 stepper;
    const Vector y0 = OscillatorRiccati::exact(t0);
    harness.start(stepper, t0, y0);
    ASSERT_EQ(harness.step(stepper, t0, h).outcome, AttemptOutcome::kAccepted);
    // The estimate is the embedded result minus the advancing one: exact minus ours.
    const Vector error = OscillatorRiccati::flow(y0, h) - stepper.solution();
    double ratioOff = 0;
    for (Eigen::Index i = 0; i < 3; ++i) {
      ratioOff = std::max(ratioOff, std::abs(stepper.lastErrorEstimate()[i] / error[i] - 1));
    }
    double worstDense = 0;
    for (const double s : {0.25, 0.5, 0.75}) {
      Vector y(3);
      stepper.interpolate(s, y);
      worstDense =
          std::max(worstDense, (y - OscillatorRiccati::flow(y0, s * h)).cwiseAbs().maxCoeff());
    }
    hs.push_back(h);
    local.push_back(error.cwiseAbs().maxCoeff());
    estimate.push_back(stepper.lastError());
    dense.push_back(worstDense);
    worstRatio.push_back(ratioOff);
  }
  RecordProperty("local", std::to_string(logLogSlope(hs, local)));
  RecordProperty("estimate / true - 1", std::to_string(worstRatio.back()));
  EXPECT_NEAR(logLogSlope(hs, local), 3, 0.3);
  EXPECT_NEAR(logLogSlope(hs, estimate), 3, 0.3);
  EXPECT_NEAR(logLogSlope(hs, dense), 3, 0.3);
  // The ratio's distance from 1 shrinks like h (0.2 -> 0.0125: sixteen times).
  EXPECT_LT(worstRatio.back(), 0.02);
  EXPECT_LT(worstRatio.back(), worstRatio.front() / 8);
}

// Prothero-Robinson, y' = lambda (y - cos t) - sin t with lambda = -1e6, h |lambda| from
// 1e4 to 1e6 (weights 1):
// - from y(0) = 2, a unit deviation from the smooth solution cos t, which the exact
//   solution damps at once and L-stability within the step: the embedded formula alone is
//   unbounded at infinity (its difference from the advancing one grows like h |lambda|),
//   the filtered estimate stays of the size of the deviation (0.8) for every h;
// - from the smooth solution: the true local error is far below the non-stiff scale
//   (h^3/12) |y'''| (the stiff component follows cos t), and the estimate follows it,
//   bounded and on the safe side (about twice it here).
TEST(TrBdf2StepTest, FilteredEstimateStaysBoundedOnAStiffComponent) {
  const problems::ProtheroRobinson problem{-1e6};
  const RightHandSide f = [&problem](double t, const Vector& y, Vector& dydt) {
    problem.rhs(t, y, dydt);
  };
  const JacobianFunction J = [&problem](double t, const Vector& y, Matrix& dfdy) {
    problem.jacobian(t, y, dfdy);
  };
  for (const double h : {1e-2, 1e-1, 1.0}) {
    SCOPED_TRACE("h = " + std::to_string(h));
    {
      StepperHarness harness(f, 1, {1, 1, 1}, J);
      TrBdf2 stepper;
      harness.start(stepper, 0, Vector::Constant(1, 2.0));
      harness.step(stepper, 0, h);
      RecordProperty("deviation, h " + std::to_string(h), testing::scientific(stepper.lastError()));
      EXPECT_LT(stepper.lastError(), 2);
      EXPECT_GT(stepper.lastError(), 0.1) << "the deviation is seen";
    }
    {
      StepperHarness harness(f, 1, {1, 1, 1}, J);
      TrBdf2 stepper;
      harness.start(stepper, 0.5, problems::ProtheroRobinson::exact(0.5));
      ASSERT_EQ(harness.step(stepper, 0.5, h).outcome, AttemptOutcome::kAccepted);
      const double smooth = h * h * h / 12 * std::sin(0.5 + h);
      const double trueError = std::abs(stepper.solution()[0] - std::cos(0.5 + h));
      EXPECT_GE(stepper.lastError(), trueError);
      EXPECT_LE(stepper.lastError(), 4 * trueError);
      EXPECT_LT(trueError, 1e-3 * std::abs(smooth));
      RecordProperty("smooth, h " + std::to_string(h),
                     testing::scientific(stepper.lastError()) + " (true " +
                         testing::scientific(trueError) + ", smooth scale " +
                         testing::scientific(smooth) + ")");
    }
  }
}

}  // namespace
}  // namespace zelquin::ode
