// ode15s: the order of each fixed-order formula and its error constant against the BDF of
// the same order, the difference rescaling and the interpolant, the order and step choice,
// the stiff problems against their reference values, the Jacobian reuse and refresh, the
// fresh start at jumps, and the failures of the Newton iteration.
#include "solvers/ndf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "problems/hires.h"
#include "problems/prothero_robinson.h"
#include "problems/robertson.h"
#include "problems/stepped_oscillator.h"
#include "problems/van_der_pol.h"
#include "solvers/integrator_driver.h"
#include "solvers/ode_messages.h"
#include "solvers/ode_test_support.h"
#include "solvers/stepper_harness.h"

namespace zelquin::ode {
namespace {

using testing::logLogSlope;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// y' = -(y - cos t) - sin t (Prothero-Robinson with lambda = -1): y = cos t. Each order runs
// from a start with only y0 and h f0 as history, so its first steps err by O(h^2); those
// errors decay like e^-t, and from t = 25 on (e^-25 h^2 < 1e-13) only the formula's own
// global error is left, C_k h^k y^(k+1) for a linear multistep method whose rho'(1) = 1, as
// both families have. So the errors fall as h^k, and the BDF's exceed the NDF's by the
// ratio of their error constants, (1/(k+1)) / C_k: 1.587, 2.000, 2.522, 1.761, 1. A wrong
// kappa, gamma or alpha, or a wrong predictor, breaks the order or the ratio. The steps are
// fixed (MaxStep = h; tolerances so loose that every step passes).
struct FixedStepRun {
  double stepError = 0;  // largest |y - cos t| at the step ends from t = 25 on
  std::vector<std::pair<double, double>> ends;
  std::vector<std::pair<double, double>> middles;  // the Refine points at half steps
};

FixedStepRun runFixed(NdfFamily family, int k, double h) {
  const auto f = [](double t, const Vector& y, Vector& dydt) {
    dydt[0] = -(y[0] - std::cos(t)) - std::sin(t);
  };
  Ndf stepper(family, k);
  FixedStepRun run;
  OdeOptions options;
  options.relTol = 1e10;
  options.absTol = 1e10;
  options.maxStep = h;
  options.refine = 2;
  std::size_t points = 0;
  options.outputFcn = [&](double t, const Vector& y, OutputFlag flag) {
    if (flag != OutputFlag::kStep) return 0;
    (points++ % 2 == 0 ? run.middles : run.ends).emplace_back(t, y[0]);
    if (points % 2 == 0 && t >= 25) {
      run.stepError = std::max(run.stepError, std::abs(y[0] - std::cos(t)));
    }
    return 0;
  };
  integrate(stepper, f, 0, 30, Vector::Ones(1), options, 1);
  return run;
}

// The NDFs' error constants kappa_k gamma_k + 1/(k+1) for the published kappa.
constexpr double kPublishedErrorConstant[] = {0.315000, 0.166667, 0.099117, 0.113542, 0.166667};

TEST(NdfTest, FixedStepFormulasHaveTheirOrdersAndTheBdfErrsByTheRatioOfErrorConstants) {
  const std::vector<double> hs{0.1, 0.05, 0.025};
  for (int k = 1; k <= Ndf::kMaxOrder; ++k) {
    SCOPED_TRACE("order " + std::to_string(k));
    std::vector<double> ndf, bdf;
    for (const double h : hs) {
      ndf.push_back(runFixed(NdfFamily::kNdf, k, h).stepError);
      bdf.push_back(runFixed(NdfFamily::kBdf, k, h).stepError);
    }
    EXPECT_NEAR(logLogSlope(hs, ndf), k, 0.1);
    EXPECT_NEAR(logLogSlope(hs, bdf), k, 0.1);
    const double expected = (1.0 / (k + 1)) / kPublishedErrorConstant[k - 1];
    EXPECT_NEAR(bdf.back() / ndf.back(), expected, 0.02 * expected);
  }
}

// The coefficients as published: kappa and the error constants of the NDFs; the BDFs have
// kappa = 0 and error constants 1/(k+1); alpha = (1 - kappa) gamma_k.
TEST(NdfTest, CoefficientsOfBothFamilies) {
  const double kappa[] = {-0.1850, -1.0 / 9, -0.0823, -0.0415, 0};
  const double gamma[] = {1, 1.5, 1.833333, 2.083333, 2.283333};
  for (int k = 1; k <= 5; ++k) {
    SCOPED_TRACE("order " + std::to_string(k));
    const NdfOrder ndf = ndfOrder(NdfFamily::kNdf, k);
    EXPECT_DOUBLE_EQ(ndf.kappa, kappa[k - 1]);
    EXPECT_NEAR(ndf.gamma, gamma[k - 1], 1e-6);
    EXPECT_DOUBLE_EQ(ndf.alpha, (1 - ndf.kappa) * ndf.gamma);
    EXPECT_NEAR(ndf.errorConstant, kPublishedErrorConstant[k - 1], 1e-6);
    const NdfOrder bdf = ndfOrder(NdfFamily::kBdf, k);
    EXPECT_EQ(bdf.kappa, 0);
    EXPECT_DOUBLE_EQ(bdf.alpha, bdf.gamma);
    EXPECT_DOUBLE_EQ(bdf.errorConstant, 1.0 / (k + 1));
  }
}

// After k + 1 steps of one size at order k the history is the polynomial through the last
// k + 1 solutions, so each Refine point at the middle of a step equals that polynomial,
// evaluated independently here in Lagrange form, to round-off. A wrong basis product in
// the interpolant, or a wrong update of the differences, shows at once.
TEST(NdfTest, TheInterpolantIsThePolynomialThroughTheLastSolutions) {
  for (int k = 1; k <= Ndf::kMaxOrder; ++k) {
    SCOPED_TRACE("order " + std::to_string(k));
    const FixedStepRun run = runFixed(NdfFamily::kNdf, k, 0.1);
    double worst = 0;
    for (std::size_t n = std::size_t(k) + 1; n + 1 < run.ends.size(); ++n) {
      const double tau = run.middles[n].first;  // within the step ending at ends[n]
      double lagrange = 0;
      for (int i = 0; i <= k; ++i) {
        double basis = 1;
        const double ti = run.ends[n - std::size_t(i)].first;
        for (int m = 0; m <= k; ++m) {
          const double tm = run.ends[n - std::size_t(m)].first;
          if (m != i) basis *= (tau - tm) / (ti - tm);
        }
        lagrange += basis * run.ends[n - std::size_t(i)].second;
      }
      worst = std::max(worst, std::abs(run.middles[n].second - lagrange));
    }
    EXPECT_LT(worst, 1e-13);
  }
}

// Rescaling the differences of a polynomial of degree k to a new spacing gives the
// differences of the same polynomial at that spacing, exactly (to round-off), and leaves the
// columns above k alone.
TEST(NdfTest, RescalingTheDifferencesIsExactOnPolynomials) {
  // p(t) = sum_m c_m t^m, two components; differences at t = 0.7 with spacing h.
  const double c[2][6] = {{0.3, -1.2, 0.8, 2.1, -0.6, 0.45}, {1.5, 0.2, -0.9, 0.35, 1.1, -0.7}};
  const auto differences = [&c](int k, double h) {
    Matrix D = Matrix::Constant(2, Ndf::kMaxOrder + 2, 42.0);
    Matrix values(2, k + 1);  // p(0.7 - i h), then their differences in place
    for (int i = 0; i <= k; ++i) {
      const double t = 0.7 - i * h;
      for (int r = 0; r < 2; ++r) {
        values(r, i) = 0;
        for (int m = 0; m <= k; ++m) values(r, i) += c[r][m] * std::pow(t, m);
      }
    }
    D.col(0) = values.col(0);
    for (int j = 1; j <= k; ++j) {
      for (int i = 0; i <= k - j; ++i) values.col(i) -= values.col(i + 1);
      D.col(j) = values.col(0);
    }
    return D;
  };
  for (int k = 1; k <= Ndf::kMaxOrder; ++k) {
    for (const double r : {0.5, 2.0, 0.3, 3.5}) {
      SCOPED_TRACE("order " + std::to_string(k) + ", ratio " + std::to_string(r));
      Matrix D = differences(k, 0.1);
      RescalingWork work;
      rescaleDifferences(D, k, r, work);
      const Matrix expected = differences(k, 0.1 * r);
      // Round-off, magnified by the entries of R(r) U, which grow like (1 + r)^k.
      const double size = expected.leftCols(k + 1).cwiseAbs().maxCoeff();
      EXPECT_LT((D.leftCols(k + 1) - expected.leftCols(k + 1)).cwiseAbs().maxCoeff(),
                1e-15 * std::pow(1 + r, k) * size);
      EXPECT_TRUE((D.rightCols(Ndf::kMaxOrder + 1 - k).array() == 42.0).all());
    }
  }
}

// The order and step choice: the order whose biased ratio (RelTol / err_j)^(1/(j+1)) / bias_j
// is largest, with biases 1.3, 1.2, 1.4 for k - 1, k, k + 1; growth at most 10; the step is
// kept when the order stays and the growth would be at most 1.2.
TEST(NdfTest, OrderAndStepChoice) {
  struct Case {
    const char* what;
    int k;
    double errLower, err, errHigher;
    int expectedK;
    double expectedFactor;
  };
  const double tol = 1e-3;
  const auto ratio = [tol](double e, int j, double bias) {
    return std::pow(tol / e, 1.0 / (j + 1)) / bias;
  };
  const Case cases[] = {
      {"the estimates favour the present order, growth worth it", 3, 1e-3, 1e-5, 1e-3, 3,
       ratio(1e-5, 3, 1.2)},
      {"growth of 20 % or less keeps the step", 3, 1e-2, 4.8e-4, 1e-2, 3, 1},
      {"the lower order wins", 3, 1e-6, 1e-4, 1e-3, 2, ratio(1e-6, 2, 1.3)},
      {"the higher order wins", 2, 1e-3, 1e-4, 1e-7, 3, ratio(1e-7, 3, 1.4)},
      {"the lower order wins with no growth", 4, 5e-4, 9e-4, 1e-2, 3, ratio(5e-4, 3, 1.3)},
      {"no estimate is zero: growth capped at 10", 2, 1e-3, 1e-12, 1e-3, 2, 10},
      {"a zero estimate wins, capped at 10", 2, 1e-3, 1e-4, 0, 3, 10},
      {"order 1 has no lower order", 1, -1, 1e-3, 1e-2, 1, 1},
      {"order 5 has no higher order", 5, 1e-3, 1e-9, -1, 5, ratio(1e-9, 5, 1.2)},
      {"ties keep the order", 2, 0, 0, 0, 2, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const NdfChoice choice = chooseOrderAndStep(c.k, c.errLower, c.err, c.errHigher, tol);
    EXPECT_EQ(choice.k, c.expectedK);
    EXPECT_DOUBLE_EQ(choice.factor, c.expectedFactor);
  }
}

// Repeated rejections of one step: the first shrinks by the estimate, but at most tenfold;
// later ones halve; the third also returns to order 1. The oscillator y1' = y2, y2' = -y1
// is run on the stepper's own proposals until the order is 3 or more, then a step of 100
// (an error far above the tolerance, with a Newton iteration that converges: the problem
// is linear) is tried three times.
TEST(NdfTest, RepeatedRejectionsShrinkTenfoldThenHalveAndReturnToOrderOne) {
  const RightHandSide f = [](double, const Vector& y, Vector& dydt) {
    dydt[0] = y[1];
    dydt[1] = -y[0];
  };
  testing::StepperHarness harness(f, 2, {1e-3, 1e-6, 1e-3});
  Ndf stepper;
  Vector y0(2);
  y0 << 1, 0;
  double h = harness.start(stepper, 0, y0);
  double t = 0;
  while (stepper.order() < 3 && t < 10) {
    const AttemptResult r = stepper.attempt({t, t + h, h, 1e-15, {}});
    ASSERT_EQ(r.outcome, AttemptOutcome::kAccepted);
    stepper.accept();
    t += h;
    h = r.nextAbsH;
  }
  ASSERT_GE(stepper.order(), 3);
  const int order = stepper.order();
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    const AttemptResult r = stepper.attempt({t, t + 100, 100, 1e-15, {}, attempt});
    ASSERT_EQ(r.outcome, AttemptOutcome::kRejected);
    EXPECT_DOUBLE_EQ(r.nextAbsH, attempt == 1 ? 10 : 50);
    EXPECT_EQ(stepper.order(), attempt < 3 ? order : 1);
  }
}

// The stiff problems against their reference values, with the steps of an independent
// prototype of the same method, step control and Jacobian policy (steps / rejected /
// evaluations; error). A faithful implementation lands within 10 % of its steps: a changed
// safety factor, bias, growth limit or rejection rule moves them by more. The error is a
// sum of local errors of both signs, sensitive to where the steps fall, and may differ by
// a factor 3 either way. The evaluations are ours, within 10 %: the prototype's were 196,
// 663, 2115 and 5520, but it iterated Newton down to SciPy's goal (3e-5 to 0.03 RelTol),
// needed two corrections in every step and formed a Jacobian after each failure that goal
// caused; ours stops at 0.3 RelTol and may stop after one correction at the rate measured
// with the same factors, for the same steps and errors. Each Jacobian costs n evaluations,
// so the evaluations show a changed Jacobian policy or Newton test too. Unlike the
// prototype, ours shrinks the step on the approach to a fold without waiting for k + 1
// steps (below): on Van der Pol at RelTol 1e-3 that takes 8 % fewer steps (562).
struct StiffCase {
  const char* name;
  RightHandSide f;
  double tf;
  Vector y0;
  Vector reference;
  bool relative;  // relative error per component (else absolute)
  double relTol, absTol;
  double steps, evaluations, error;
};

std::vector<StiffCase> stiffCases() {
  const auto vdp = [](double t, const Vector& y, Vector& dydt) {
    problems::VanDerPol{1000}.rhs(t, y, dydt);
  };
  const Vector vdp3000 = problems::VanDerPol::stiffAt3000();
  return {
      {"Robertson to 40", problems::Robertson::rhs, 40, problems::Robertson::initial(),
       problems::Robertson::at40(), true, 1e-3, 1e-9, 76, 159, 2e-4},
      {"HIRES", problems::Hires::rhs, problems::Hires::kEnd, problems::Hires::initial(),
       problems::Hires::atEnd(), true, 1e-3, 1e-7, 144, 476, 4e-3},
      {"Van der Pol 1000, RelTol 1e-3", vdp, 3000, problems::VanDerPol::initial(), vdp3000, false,
       1e-3, 1e-6, 614, 1490, 9e-3},
      {"Van der Pol 1000, RelTol 1e-5", vdp, 3000, problems::VanDerPol::initial(), vdp3000, false,
       1e-5, 1e-8, 1354, 2564, 2e-4},
  };
}

double endError(const OdeResult& r, const Vector& reference, bool relative) {
  const Vector y = r.row(r.rows() - 1);
  double error = 0;
  for (Eigen::Index i = 0; i < y.size(); ++i) {
    const double d = std::abs(y[i] - reference[i]);
    error = std::max(error, relative ? d / std::abs(reference[i]) : d);
  }
  return error;
}

TEST(NdfTest, StiffProblemsMatchTheirReferencesWithThePrototypesWork) {
  for (const StiffCase& c : stiffCases()) {
    SCOPED_TRACE(c.name);
    OdeOptions options;
    options.relTol = c.relTol;
    options.absTol = c.absTol;
    options.outputFcn = testing::workCap(testing::kWorkCap);
    const OdeResult r = ode15s(c.f, 0, c.tf, c.y0, options);
    ASSERT_EQ(r.t.back(), c.tf) << "work cap reached";
    const double error = endError(r, c.reference, c.relative);
    RecordProperty(std::string(c.name) + " work",
                   std::to_string(r.stats.steps) + " / " + std::to_string(r.stats.failedSteps) +
                       " / " + std::to_string(r.stats.evaluations - r.stats.outputEvaluations) +
                       "; " + std::to_string(error));
    EXPECT_NEAR(double(r.stats.steps), c.steps, 0.1 * c.steps);
    EXPECT_NEAR(double(r.stats.evaluations - r.stats.outputEvaluations), c.evaluations,
                0.1 * c.evaluations);
    EXPECT_LT(error, 3 * c.error);
    EXPECT_GT(error, c.error / 3);
  }
}

// Van der Pol (mu = 1000) relaxes three times on [0, 3000]: y1 changes sign near 807.1,
// 1614.3 and 2421.5, each time within a few units of 1e-3 in t. Between the jumps y1 drifts
// at |y1'| = |y2| ~ 1e-3, so an error of e in y moves a jump by about e / 1e-3 in t: at
// RelTol 1e-5 (error 2e-4 in y, above) by about 0.2.
TEST(NdfTest, VanDerPolRelaxesAtTheReferenceTimes) {
  const problems::VanDerPol vdp{1000};
  OdeOptions options;
  options.relTol = 1e-5;
  options.absTol = 1e-8;
  std::vector<double> crossings;
  double tPrev = 0, yPrev = 2;
  options.outputFcn = [&](double t, const Vector& y, OutputFlag flag) {
    if (flag == OutputFlag::kStep) {
      if ((y[0] < 0) != (yPrev < 0))
        crossings.push_back(tPrev + (t - tPrev) * yPrev / (yPrev - y[0]));
      tPrev = t;
      yPrev = y[0];
    }
    return 0;
  };
  const auto f = [&vdp](double t, const Vector& y, Vector& dydt) { vdp.rhs(t, y, dydt); };
  ode15s(f, 0, 3000, problems::VanDerPol::initial(), options);
  ASSERT_EQ(crossings.size(), 3U);
  EXPECT_NEAR(crossings[0], 807.1, 0.5);
  EXPECT_NEAR(crossings[1], 1614.3, 0.5);
  EXPECT_NEAR(crossings[2], 2421.5, 0.5);
}

// Robertson over long times. (a) The budget SciPy's own tests set for its BDF, at its
// tolerances and start (y0 = (1e4, 0, 0), RelTol = AbsTol = 1e-6, to 1e8): under 5000
// evaluations and 200 Jacobians; the formulas conserve y1 + y2 + y3 (the derivatives sum
// to 0, so does every difference and correction) up to round-off and the Newton error.
// (b) The classic start to 1e11 at RelTol 1e-3, AbsTol 1e-9: the same budget, and the
// reference of the Bari test set: y3 to a few RelTol; y1 = 2e-8 and y2 = 8e-14 lie below
// AbsTol there, so only an error of at most AbsTol counts for them.
TEST(NdfTest, RobertsonOverLongTimesWithinTheStiffBudget) {
  {
    SCOPED_TRACE("SciPy's budget");
    OdeOptions options;
    options.relTol = 1e-6;
    options.absTol = 1e-6;
    Vector y0(3);
    y0 << 1e4, 0, 0;
    const OdeResult r = ode15s(problems::Robertson::rhs, 0, 1e8, y0, options);
    EXPECT_LT(r.stats.evaluations, 5000U);
    EXPECT_LT(r.stats.jacobians, 200U);
    EXPECT_NEAR(r.row(r.rows() - 1).sum(), 1e4, 1e-6 * 1e4);
  }
  {
    SCOPED_TRACE("to 1e11");
    OdeOptions options;
    options.relTol = 1e-3;
    options.absTol = 1e-9;
    const OdeResult r =
        ode15s(problems::Robertson::rhs, 0, 1e11, problems::Robertson::initial(), options);
    EXPECT_LT(r.stats.evaluations, 5000U);
    EXPECT_LT(r.stats.jacobians, 200U);
    const Vector y = r.row(r.rows() - 1);
    const Vector exact = problems::Robertson::at1e11();
    EXPECT_NEAR(y[0], exact[0], 1e-9);
    EXPECT_NEAR(y[1], exact[1], 1e-9);
    EXPECT_NEAR(y[2], exact[2], 3e-3 * exact[2]);
  }
}

// The caller's Jacobian is used instead of the finite differences: the same problem at the
// same accuracy, without the n evaluations per Jacobian.
TEST(NdfTest, TheCallersJacobianReplacesTheFiniteDifferences) {
  OdeOptions options;
  options.relTol = 1e-3;
  options.absTol = 1e-9;
  const OdeResult numerical =
      ode15s(problems::Robertson::rhs, 0, 40, problems::Robertson::initial(), options);
  std::size_t calls = 0;
  options.jacobian = [&calls](double t, const Vector& y, Matrix& J) {
    ++calls;
    problems::Robertson::jacobian(t, y, J);
  };
  const OdeResult analytic =
      ode15s(problems::Robertson::rhs, 0, 40, problems::Robertson::initial(), options);
  EXPECT_EQ(calls, analytic.stats.jacobians);
  EXPECT_GT(calls, 0U);
  EXPECT_LT(endError(analytic, problems::Robertson::at40(), true), 6e-4);  // 3 x 2e-4, above
  // Per Jacobian the differences cost 3 evaluations and the true slope they start from one.
  EXPECT_LT(analytic.stats.evaluations + 3 * analytic.stats.jacobians,
            numerical.stats.evaluations + 2);
}

// Where the Jacobian is constant it is kept: Prothero-Robinson with lambda = -1e4 on
// [0, 20], y = cos t. A Jacobian is formed at the start and again only when the step has
// grown tenfold since (from the first steps of about 1e-4 to about 0.3 at the end: the
// rise through three decades), never after a Newton failure (with the exact Jacobian of
// a linear problem there is none). The iteration is exact after one correction; with the
// rate it has measured on the same factors it stops there, so a step with unchanged
// factors costs one evaluation.
TEST(NdfTest, AConstantJacobianIsKeptAndNewtonStopsAfterOneCorrection) {
  const problems::ProtheroRobinson problem{-1e4};
  const auto f = [&problem](double t, const Vector& y, Vector& dydt) { problem.rhs(t, y, dydt); };
  OdeOptions options;
  options.relTol = 1e-5;
  options.absTol = 1e-8;
  options.outputFcn = testing::workCap(testing::kWorkCap);
  const OdeResult r = ode15s(f, 0, 20, Vector::Ones(1), options);
  ASSERT_EQ(r.t.back(), 20) << "work cap reached";
  EXPECT_LT(std::abs(r.row(r.rows() - 1)[0] - std::cos(20.0)), 1e-7);
  // Three Jacobians (at the start, then at 10 and 100 times its first step), and about
  // 1.3 corrections per attempt (two with new factors, one otherwise).
  EXPECT_LE(r.stats.jacobians, 4U);
  EXPECT_LT(double(r.stats.solves), 1.5 * double(r.stats.steps + r.stats.failedSteps));
}

// The Jacobian is refreshed when the Newton iteration fails with one kept from earlier
// steps. Prothero-Robinson with a stiffness that grows a millionfold, lambda(t) = -10^t on
// [0, 6], y = cos t throughout: a Jacobian from lambda_old stops the iteration from
// converging once c |lambda| outgrows it, so it must be formed again, a few times per
// decade; a stepper that never refreshed it could go on only with steps below
// 1/|lambda| (a million steps at the end).
TEST(NdfTest, ANewtonFailureWithAnOldJacobianFormsAFreshOne) {
  const auto f = [](double t, const Vector& y, Vector& dydt) {
    dydt[0] = -std::pow(10.0, t) * (y[0] - std::cos(t)) - std::sin(t);
  };
  OdeOptions options;
  options.relTol = 1e-5;
  options.absTol = 1e-8;
  options.outputFcn = testing::workCap(20'000);
  const OdeResult r = ode15s(f, 0, 6, Vector::Ones(1), options);
  ASSERT_EQ(r.t.back(), 6) << "work cap reached";
  EXPECT_GE(r.stats.jacobians, 3U);
  EXPECT_LT(r.stats.steps, 1000U);
  double error = 0;
  for (std::size_t k = 0; k < r.rows(); ++k) {
    error = std::max(error, std::abs(r.row(k)[0] - std::cos(r.t[k])));
  }
  EXPECT_LT(error, 1e-4);
}

// On the approach to Van der Pol's first fold (t = 770 to 805 at mu = 1000) the step must
// shrink by about a fifth per step. Held for k + 1 steps, every step there failed Newton
// with the kept Jacobian and then the error test: 60 failed attempts and 654 evaluations
// to t = 806. A step accepted after such a failure shrinks at once when the error's growth
// predicts the next one failing: 37 failed attempts, 536 evaluations.
TEST(NdfTest, TheApproachToAFoldShrinksTheStepWithoutFailingEveryStep) {
  const auto f = [](double t, const Vector& y, Vector& dydt) {
    problems::VanDerPol{1000}.rhs(t, y, dydt);
  };
  OdeOptions options;
  options.relTol = 1e-3;
  options.absTol = 1e-6;
  const OdeResult r = ode15s(f, 0, 806, problems::VanDerPol::initial(), options);
  RecordProperty("work", std::to_string(r.stats.steps) + " / " +
                             std::to_string(r.stats.failedSteps) + " / " +
                             std::to_string(r.stats.evaluations));
  EXPECT_LT(r.stats.failedSteps, 48U);
  EXPECT_LT(r.stats.evaluations, 600U);
  EXPECT_GT(r.stats.steps, 150U);  // not by shrinking far more than needed
}

// A state of 1e-20 beside one of 1: y1' = -y1, y2' = 1e-20 y1 - 2 y2, y3' = 1e20 y2 - y3
// (a slow, a tiny and a stiff coupling); y2(0) = 1e-20, so y2 = 1e-20 e^-t, and
// y3 = 1 + ... with y3(0) = 0: y3' = e^-t - y3 gives y3 = t e^-t. With AbsTol far below y2
// the tiny state is solved to RelTol like the others; with AbsTol 1e-6 it counts as
// absolute, and the run must not fail either way.
TEST(NdfTest, StatesTwentyOrdersOfMagnitudeApartWork) {
  const auto f = [](double, const Vector& y, Vector& dydt) {
    dydt[0] = -y[0];
    dydt[1] = 1e-20 * y[0] - 2 * y[1];
    dydt[2] = 1e20 * y[1] - y[2];
  };
  Vector y0(3);
  y0 << 1, 1e-20, 0;
  for (const double absTol : {1e-30, 1e-6}) {
    SCOPED_TRACE("AbsTol " + std::to_string(absTol));
    OdeOptions options;
    options.relTol = 1e-6;
    options.absTol = absTol;
    options.outputFcn = testing::workCap(100'000);  // a few hundred steps are enough
    const OdeResult r = ode15s(f, 0, 10, y0, options);
    ASSERT_EQ(r.t.back(), 10);
    double relative = 0, absolute = 0;
    for (std::size_t k = 0; k < r.rows(); ++k) {
      const double t = r.t[k];
      const Vector y = r.row(k);
      relative = std::max(relative, std::abs(y[1] / (1e-20 * std::exp(-t)) - 1));
      absolute =
          std::max({absolute, std::abs(y[0] - std::exp(-t)), std::abs(y[2] - t * std::exp(-t))});
    }
    EXPECT_LT(absolute, 1e-4);
    if (absTol < 1e-20) {
      EXPECT_LT(relative, 1e-4);
    }
  }
}

// An iteration matrix that is singular for our purposes (a Jacobian that is not finite, or
// one so large that every pivot drowns) at every step size, from t = 2 on, where the model
// has a jump, so the Jacobian is formed there afresh: each attempt from 2 fails, a fresh
// Jacobian does not help, the step shrinks to the smallest allowed, and the run ends with
// the message naming the time reached.
TEST(NdfTest, ASingularIterationMatrixEndsTheRunWithTheTimeReached) {
  struct Case {
    const char* what;
    double entry;
  };
  for (const Case& c : {Case{"NaN", kNaN}, Case{"huge", 1e300}}) {
    SCOPED_TRACE(c.what);
    OdeOptions options;
    options.breakpoints = {2};
    options.jacobian = [&c](double t, const Vector&, Matrix& J) {
      J = Matrix::Constant(2, 2, t < 2 ? -1.0 : c.entry);
    };
    std::string message;
    try {
      ode15s([](double, const Vector& y, Vector& dydt) { dydt = -y; }, 0, 5, Vector::Ones(2),
             options);
    } catch (const Failure& e) {
      message = e.what();
    }
    EXPECT_EQ(message, messages::newtonNotConverged(minimumStep(2), 2));
  }
}

// At a jump the history and the Jacobian belong to the old side: the step after it starts
// at order 1 with a Jacobian formed on the new side (at the jump going forward, just below
// it going backward). An oscillator forced by a step at 3.3, y1'' = -y1 + (0 before the
// jump, 1 from it on), neutral in both directions, so the error at the end stays a modest
// multiple of the tolerance; the caller's Jacobian records where it is formed.
TEST(NdfTest, AJumpRestartsAtOrderOneWithAFreshJacobianOnTheNewSide) {
  constexpr double kJump = 3.3;
  const problems::SteppedOscillator problem{kJump, 0.5, 0.5};
  const auto f = [&](double t, const Vector& y, Vector& dydt) { problem.rhs(t, y, dydt); };
  const auto exact = [&](double t) { return problem.exact(t); };
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    const double t0 = forward ? 0 : 8;
    const double tf = forward ? 8 : 0;
    Ndf stepper;
    std::vector<double> jacobianTimes;
    std::vector<std::pair<double, int>> orders;  // (step end, its order)
    OdeOptions options;
    options.relTol = 1e-6;
    options.absTol = 1e-9;
    options.breakpoints = {kJump};
    options.jacobian = [&](double t, const Vector&, Matrix& J) {
      jacobianTimes.push_back(t);
      J.resize(2, 2);
      J << 0, 1, -1, 0;
    };
    options.outputFcn = [&](double t, const Vector&, OutputFlag flag) {
      if (flag == OutputFlag::kStep) orders.emplace_back(t, stepper.orderOfLastStep());
      return 0;
    };
    const OdeResult r = integrate(stepper, f, t0, tf, exact(t0), options, 1);
    EXPECT_EQ(r.stats.restarts, 1U);
    const double side = forward ? kJump : std::nextafter(kJump, 0.0);
    EXPECT_EQ(std::count(jacobianTimes.begin(), jacobianTimes.end(), side), 1);
    const auto atJump =
        std::find_if(orders.begin(), orders.end(), [](const auto& o) { return o.first == kJump; });
    ASSERT_NE(atJump, orders.end());
    ASSERT_NE(atJump + 1, orders.end());
    EXPECT_GE(atJump->second, 3) << "the order had risen before the jump";
    EXPECT_EQ((atJump + 1)->second, 1) << "the first step after the jump";
    // Local errors of RelTol per step add up over the 8 units of time: 100 RelTol.
    EXPECT_LT(testing::maxAbsDifference(r.row(r.rows() - 1), exact(tf)), 1e-4);
  }
}

}  // namespace
}  // namespace zelquin::ode
