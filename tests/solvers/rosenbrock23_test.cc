// ode23s, the modified Rosenbrock pair (2,3): measured orders with fixed steps (with the
// exact Jacobian, the finite differences and J = 0, which makes it a W-method), the order of
// the error estimate and its ratio to the true local error, Prothero-Robinson, the one-sided
// time derivative at jumps, the stiff test problems against their reference values, a tiny
// state beside a large one, the analytic-Jacobian option and a singular W.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "problems/hires.h"
#include "problems/oscillator_riccati.h"
#include "problems/prothero_robinson.h"
#include "problems/robertson.h"
#include "problems/van_der_pol.h"
#include "solvers/integrator_driver.h"
#include "solvers/ode_messages.h"
#include "solvers/ode_recorder.h"
#include "solvers/ode_test_support.h"
#include "solvers/rosenbrock23.h"
#include "solvers/stepper_harness.h"

namespace zelquin::ode {
namespace {

using testing::logLogSlope;
using testing::maxAbsDifference;
using testing::maxRelativeError;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// As for the explicit pairs: a wrong coefficient lowers an order by at least 1.
constexpr double kOrderSlack = 0.3;

void sineGrowthJacobian(double t, const Vector&, Matrix& J) {
  J.resize(1, 1);
  J(0, 0) = std::cos(t);
}
JacobianFunction zeroJacobian(Eigen::Index n) {
  return [n](double, const Vector&, Matrix& J) { J.setZero(n, n); };
}

struct Problem {
  const char* name;
  RightHandSide rhs;
  JacobianFunction jacobian;
  std::function<Vector(double)> exact;
  Eigen::Index n;
};

// The non-autonomous problem needs the time derivative T: the advancing formula is of order
// 2 even without it, but the order-3 companion, and so the error estimate, is not.
const Problem kProblems[] = {
    {"oscillator+Riccati", problems::OscillatorRiccati::rhs, problems::OscillatorRiccati::jacobian,
     problems::OscillatorRiccati::exact, 3},
    {"non-autonomous exp(sin t)", problems::SineGrowth::rhs, sineGrowthJacobian,
     problems::SineGrowth::exact, 1},
};

enum class JacobianKind { kExact, kFiniteDifferences, kZero };
const char* name(JacobianKind kind) {
  return kind == JacobianKind::kExact  ? "exact J"
         : kind == JacobianKind::kZero ? "J = 0"
                                       : "numjac";
}
JacobianFunction jacobianOf(const Problem& p, JacobianKind kind) {
  if (kind == JacobianKind::kExact) return p.jacobian;
  if (kind == JacobianKind::kZero) return zeroJacobian(p.n);
  return {};
}

// With MaxStep = span/N and a loose tolerance every step is exactly MaxStep long (checked):
// the fixed-step global error is O(N^-2) at the step ends and, with Refine 4, at the
// interpolated points (the continuous extension's local error is O(h^3)). The pair is a
// W-method for its solution, so the order holds with any J, even 0. Steps of 1/16 down to
// 1/256: with J = 0 the non-autonomous problem is still pre-asymptotic at coarser steps
// (slope 2.5 from 0.25 to 1/16, where a higher-order term dominates near t = 7.8).
TEST(Rosenbrock23Test, GlobalErrorWithFixedStepsIsSecondOrderWithAnyJacobian) {
  const std::vector<int> ladder{160, 320, 640, 1280, 2560};
  for (const Problem& problem : kProblems) {
    for (const JacobianKind kind :
         {JacobianKind::kExact, JacobianKind::kFiniteDifferences, JacobianKind::kZero}) {
      for (const bool backward : {false, true}) {
        SCOPED_TRACE(std::string(problem.name) + ", " + name(kind) +
                     (backward ? ", backward" : ", forward"));
        const double t0 = backward ? 12 : 2;
        const double tf = backward ? 2 : 12;
        testing::FixedStepOrders orders;
        ASSERT_NO_FATAL_FAILURE(testing::measureFixedStepOrders(&ode23s, problem.rhs, problem.exact,
                                                                t0, tf, ladder,
                                                                jacobianOf(problem, kind), orders));
        RecordProperty(
            std::string(problem.name) + " " + name(kind) + (backward ? " backward" : " forward"),
            std::to_string(orders.mesh) + " / dense " + std::to_string(orders.dense));
        EXPECT_NEAR(orders.mesh, 2, kOrderSlack);
        EXPECT_NEAR(orders.dense, 2, kOrderSlack);
      }
    }
  }
}

// The stepper alone, in the driver's services.
struct Bench : testing::StepperHarness {
  Bench(RightHandSide rhs, Eigen::Index n, JacobianFunction exact, Tolerances tolerances)
      : StepperHarness(std::move(rhs), n, tolerances, std::move(exact)) {}

  void start(double t0, const Vector& y0) { StepperHarness::start(stepper, t0, y0); }

  Rosenbrock23 stepper;
};

// One step from the exact solution at t = 0.5 with the exact Jacobian, h = 0.2 ... 0.0125:
// the local error is O(h^3), the estimate e = (h/6)(k1 - 2 k2 + k3) is O(h^3) too and tends
// to the local error y(t + h) - y_{n+1} itself (their difference is the order-3 companion's
// local error, O(h^4), so their ratio -> 1), and
// the continuous extension at s = 1/4, 1/2, 3/4 is O(h^3). With AbsTol = RelTol = 1 the
// weights are 1 (|y_i| <= 1.7 here: exp(sin t) grows to 1.7; the estimate is compared as a
// vector, not through the norm).
TEST(Rosenbrock23Test, OneStepLocalErrorEstimateAndInterpolantAreThirdOrder) {
  for (const Problem& problem : kProblems) {
    SCOPED_TRACE(problem.name);
    std::vector<double> hs, local, estimate, estimateError, dense;
    double ratio = 0;
    for (int k = 0; k < 5; ++k) {
      const double t0 = 0.5;
      const double h = 0.2 / (1 << k);
      Bench bench(problem.rhs, problem.n, problem.jacobian, {10, 10, 1});
      bench.start(t0, problem.exact(t0));
      ASSERT_EQ(bench.stepper.attempt({t0, t0 + h, h, 1e-15, {}}).outcome,
                AttemptOutcome::kAccepted);
      const Vector e = bench.stepper.lastErrorEstimate();
      bench.stepper.accept();
      double worstDense = 0;
      for (const double s : {0.25, 0.5, 0.75}) {
        Vector y(problem.n);
        bench.stepper.interpolate(s, y);
        worstDense = std::max(worstDense, maxAbsDifference(y, problem.exact(t0 + s * h)));
      }
      const Vector trueError = problem.exact(t0 + h) - bench.stepper.solution();
      Eigen::Index largest = 0;
      trueError.cwiseAbs().maxCoeff(&largest);
      ratio = e[largest] / trueError[largest];
      hs.push_back(h);
      local.push_back(trueError.cwiseAbs().maxCoeff());
      estimate.push_back(e.cwiseAbs().maxCoeff());
      estimateError.push_back((e - trueError).cwiseAbs().maxCoeff());
      dense.push_back(worstDense);
    }
    RecordProperty(std::string(problem.name) + " local / estimate / dense / ratio",
                   std::to_string(logLogSlope(hs, local)) + " / " +
                       std::to_string(logLogSlope(hs, estimate)) + " / " +
                       std::to_string(logLogSlope(hs, dense)) + " / " + std::to_string(ratio) +
                       " / estimate's error " + std::to_string(logLogSlope(hs, estimateError)));
    EXPECT_NEAR(logLogSlope(hs, local), 3, kOrderSlack);
    EXPECT_NEAR(logLogSlope(hs, estimate), 3, kOrderSlack);
    EXPECT_NEAR(logLogSlope(hs, dense), 3, kOrderSlack);
    // The estimate's own error is the companion's local error, O(h^4): the ratio is
    // 1 + O(h), within a per cent of 1 at h = 0.0125. A wrong coefficient of the companion
    // (e32 = 7.3, say) leaves the estimate O(h^3) with the right size but its error O(h^3).
    EXPECT_NEAR(logLogSlope(hs, estimateError), 4, kOrderSlack);
    EXPECT_NEAR(ratio, 1, 0.01);
  }
}

// Prothero-Robinson, lambda = -1e4, fixed steps of 0.25 ... 1/64 on [0, 10]: h |lambda| from
// 2500 down to 156, the stiff regime in which many methods lose order; this pair keeps
// order 2 (L-stable, W-method).
TEST(Rosenbrock23Test, ProtheroRobinsonKeepsSecondOrderWhenStiff) {
  const problems::ProtheroRobinson problem{-1e4};
  const RightHandSide f = [&](double t, const Vector& y, Vector& dydt) { problem.rhs(t, y, dydt); };
  const JacobianFunction jac = [&](double t, const Vector& y, Matrix& J) {
    problem.jacobian(t, y, J);
  };
  std::vector<double> steps, errors;
  for (const int n : {40, 80, 160, 320, 640}) {
    OdeOptions options;
    options.relTol = 0.1;
    options.absTol = 0.1;
    options.maxStep = 10.0 / n;
    options.jacobian = jac;
    const OdeResult r = ode23s(f, 0, 10, problems::ProtheroRobinson::exact(0), options);
    ASSERT_EQ(r.stats.steps, std::size_t(n));
    double worst = 0;
    for (std::size_t k = 0; k < r.rows(); ++k) {
      worst =
          std::max(worst, maxAbsDifference(r.row(k), problems::ProtheroRobinson::exact(r.t[k])));
    }
    steps.push_back(n);
    errors.push_back(worst);
  }
  const double order = -logLogSlope(steps, errors);
  RecordProperty("order", std::to_string(order));
  EXPECT_NEAR(order, 2, kOrderSlack);
}

// The time derivative T = (f(t + dt, y) - f(t, y)) / dt of a model with a jump at b:
// g(t) = 2 t below b, 100 from b on. T must be taken on the side the step covers (2),
// never across the jump, whose difference quotient would be about 1e8 / dt.
// - Forward, a short step ending at b far from 0 (|h| below sqrt(eps) |t|, so the increment
//   is the whole step): t + dt would be b itself.
// - Backward from b: the step covers the interval below b; an unsigned increment would
//   look above it.
TEST(Rosenbrock23Test, TheTimeDerivativeNeverLooksAcrossAJump) {
  constexpr double kB = 1000.5;
  const auto g = [](double t, const Vector&, Vector& dydt) { dydt[0] = t < kB ? 2 * t : 100; };
  struct Case {
    const char* name;
    double t, tNew;
    JumpSides sides;
  };
  const Case cases[] = {
      {"forward, short step onto the jump", kB - 1e-6, kB, {-kInf, kB}},
      {"backward from the jump", kB, kB - 0.25, {-kInf, kB}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Recorder recorder;
    Bench bench(recorder.model(g), 1, {}, {1e-3, 1e-6, 1e-3});
    const Vector y0 = Vector::Constant(1, 3);
    bench.start(c.sides.at(c.t), y0);
    const AttemptResult r = bench.stepper.attempt({c.t, c.tNew, c.tNew - c.t, 1e-12, c.sides});
    for (const auto& e : recorder.evaluations) EXPECT_LT(e.t, kB);
    EXPECT_NEAR(bench.stepper.timeDerivative()[0], 2, 1e-3);
    EXPECT_EQ(r.outcome, AttemptOutcome::kAccepted);
  }
}

// Whole runs across such a jump, both ways: y' = g(t) with the quadratic 2 t below the jump,
// which an order-2 method with the right T integrates exactly, so only round-off remains.
// A time derivative across the jump ruins the steps ending or starting there.
TEST(Rosenbrock23Test, APiecewiseQuadraticIsExactAcrossAJumpInBothDirections) {
  constexpr double kB = 3.3;
  const auto g = [](double t, const Vector&, Vector& dydt) { dydt[0] = t < kB ? 2 * t : 1; };
  const auto exact = [](double t) { return t < kB ? t * t : kB * kB + (t - kB); };
  for (const bool backward : {false, true}) {
    SCOPED_TRACE(backward ? "backward" : "forward");
    const double t0 = backward ? 10 : 0;
    const double tf = backward ? 0 : 10;
    OdeOptions options;
    options.breakpoints = {kB};
    const OdeResult r = ode23s(g, t0, tf, Vector::Constant(1, exact(t0)), options);
    for (std::size_t k = 0; k < r.rows(); ++k) EXPECT_NEAR(r.row(k)[0], exact(r.t[k]), 1e-12);
    EXPECT_EQ(r.stats.failedSteps, 0U);
    EXPECT_LE(r.stats.steps, 25U);
  }
}

// ---- The stiff problems against the reference values, with the work of an independent
// implementation of the same method and step control (steps / rejected / evaluations:
// Robertson 71 / 0 / 430, HIRES 231 / 0 / 2545, Van der Pol 744 / 15 / 3752; we match them
// to one evaluation). A broken Jacobian, time derivative, coefficient or step-control
// constant shows as a larger error or other work (an error exponent of 1/2 instead of 1/3
// takes 7-10 % fewer steps); a band of +-5 % leaves room for round-off moving a decision of
// the step control or the finite differences elsewhere.

struct Work {
  std::size_t steps, failed, evaluations;
};
void expectWorkNear(const OdeStats& stats, Work expected) {
  ::testing::Test::RecordProperty("steps / failed / evaluations",
                                  std::to_string(stats.steps) + " / " +
                                      std::to_string(stats.failedSteps) + " / " +
                                      std::to_string(stats.evaluations));
  EXPECT_GE(stats.steps, expected.steps * 95 / 100);
  EXPECT_LE(stats.steps, expected.steps * 105 / 100);
  EXPECT_LE(stats.failedSteps, expected.failed + 3);
  EXPECT_GE(stats.evaluations, expected.evaluations * 95 / 100);
  EXPECT_LE(stats.evaluations, expected.evaluations * 105 / 100);
}

TEST(Rosenbrock23Test, RobertsonToFortyMatchesTheReference) {
  OdeOptions options;
  options.relTol = 1e-3;
  options.absTol = 1e-9;
  options.outputFcn = testing::workCap(testing::kWorkCap);
  const OdeResult r =
      ode23s(problems::Robertson::rhs, 0, 40, problems::Robertson::initial(), options);
  ASSERT_EQ(r.t.back(), 40);
  const double error = maxRelativeError(r.row(r.rows() - 1), problems::Robertson::at40());
  RecordProperty("error", std::to_string(error));
  EXPECT_LT(error, 5e-4);  // 7e-5 there
  expectWorkNear(r.stats, {71, 0, 430});
}

// Robertson over eleven decades. At SciPy's default tolerances (RelTol 1e-3, AbsTol 1e-6)
// to t = 1e8 within SciPy's budget for its stiff methods there: under 5,000 evaluations
// and 200 Jacobians (83 steps, 502 evaluations here). To t = 1e11 with AbsTol 1e-14, so that
// every component is controlled relatively down to y2 ~ 1e-13: each within 1 % of the
// reference (2e-3 here: eleven decades of steps each allowed RelTol), and the mass balance
// y1 + y2 + y3 = 1 kept to 1e-9 (the slopes' components sum to 0; only the round-off of the
// finite-difference Jacobian leaks into the sum, 1e-10 here).
TEST(Rosenbrock23Test, RobertsonOverElevenDecades) {
  OdeOptions options;
  options.relTol = 1e-3;
  options.absTol = 1e-6;
  options.outputFcn = testing::workCap(testing::kWorkCap);
  const OdeResult budget =
      ode23s(problems::Robertson::rhs, 0, 1e8, problems::Robertson::initial(), options);
  ASSERT_EQ(budget.t.back(), 1e8);
  EXPECT_LT(budget.stats.evaluations, 5000U);
  EXPECT_LT(budget.stats.jacobians, 200U);

  options.absTol = 1e-14;
  const OdeResult r =
      ode23s(problems::Robertson::rhs, 0, 1e11, problems::Robertson::initial(), options);
  ASSERT_EQ(r.t.back(), 1e11);
  const Vector end = r.row(r.rows() - 1);
  const double error = maxRelativeError(end, problems::Robertson::at1e11());
  RecordProperty("error", std::to_string(error));
  EXPECT_LT(error, 1e-2);
  EXPECT_NEAR(end.sum(), 1, 1e-9);
}

TEST(Rosenbrock23Test, HiresMatchesTheReference) {
  OdeOptions options;
  options.relTol = 1e-3;
  options.absTol = 1e-7;
  options.outputFcn = testing::workCap(testing::kWorkCap);
  const OdeResult r =
      ode23s(problems::Hires::rhs, 0, problems::Hires::kEnd, problems::Hires::initial(), options);
  ASSERT_EQ(r.t.back(), problems::Hires::kEnd);
  const double error = maxRelativeError(r.row(r.rows() - 1), problems::Hires::atEnd());
  RecordProperty("error", std::to_string(error));
  EXPECT_LT(error, 5e-3);  // 6e-4 there
  expectWorkNear(r.stats, {231, 0, 2545});
}

TEST(Rosenbrock23Test, VanDerPolStiffMatchesTheReference) {
  const problems::VanDerPol vdp{1000};
  const RightHandSide f = [&](double t, const Vector& y, Vector& dydt) { vdp.rhs(t, y, dydt); };
  OdeOptions options;
  options.relTol = 1e-3;
  options.absTol = 1e-6;
  options.outputFcn = testing::workCap(testing::kWorkCap);
  const OdeResult r = ode23s(f, 0, 3000, problems::VanDerPol::initial(), options);
  ASSERT_EQ(r.t.back(), 3000);
  const double error = maxAbsDifference(r.row(r.rows() - 1), problems::VanDerPol::stiffAt3000());
  RecordProperty("error", std::to_string(error));
  EXPECT_LT(error, 3e-2);  // 3e-3 there
  // Three relaxation jumps: y1 changes sign three times, near 807.1, 1614.3 and 2421.5.
  std::vector<double> crossings;
  for (std::size_t k = 1; k < r.rows(); ++k) {
    if ((r.row(k - 1)[0] > 0) != (r.row(k)[0] > 0)) crossings.push_back(r.t[k]);
  }
  ASSERT_EQ(crossings.size(), 3U);
  // The phase drifts by about RelTol per unit of time (1.7 at the third jump).
  const double expected[] = {807.1, 1614.3, 2421.5};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(crossings[i], expected[i], 1e-3 * expected[i]);
  expectWorkNear(r.stats, {744, 15, 3752});
}

// ---- Scale and Jacobians.

// A state of 2^-66 (1.4e-20) beside one of 1: y1' = -y1, y2' = -1000 y2 + y1 (stiff). With
// AbsTol 2^-66 times that of the same problem started from (1, 1) and with y2's coupling
// scaled alike, the run must be that run exactly, y2 scaled by the power of two: the
// weights, the finite-difference increments (max(|y_j|, AbsTol) per column) and the
// singularity test of W all follow each component's own scale. With the default AbsTol the
// tiny state is below it and counts as absolute: the run goes through and y1 is as accurate.
TEST(Rosenbrock23Test, AStateOfTwentyOrdersBelowAnotherIsSolvedAsAsked) {
  const double scale = std::ldexp(1.0, -66);
  const auto model = [](double coupling) {
    return [coupling](double, const Vector& y, Vector& dydt) {
      dydt[0] = -y[0];
      dydt[1] = -1000 * y[1] + coupling * y[0];
    };
  };
  const auto run = [](const RightHandSide& f, double y2, std::optional<double> absTol) {
    Vector y0(2);
    y0 << 1, y2;
    OdeOptions options;
    options.relTol = 1e-4;
    options.absTol = absTol;
    options.outputFcn = testing::workCap(testing::kWorkCap);
    return ode23s(f, 0, 1, y0, options);
  };
  const OdeResult plain = run(model(1), 1, 1e-10);
  const OdeResult tiny = run(model(scale), scale, 1e-10 * scale);
  ASSERT_EQ(tiny.t.back(), 1);
  EXPECT_EQ(tiny.t, plain.t);
  for (std::size_t k = 0; k < tiny.rows(); ++k) {
    ASSERT_EQ(tiny.row(k)[0], plain.row(k)[0]);
    ASSERT_EQ(tiny.row(k)[1], plain.row(k)[1] * scale);
  }
  // y2 -> (e^-t - e^-1000t) / 999 + e^-1000t: relative to it, within steps x RelTol.
  const double exact2 = (std::exp(-1.0) - std::exp(-1000.0)) / 999 + std::exp(-1000.0);
  EXPECT_NEAR(tiny.row(tiny.rows() - 1)[1] / (scale * exact2), 1, 1e-2);

  const OdeResult loose = run(model(scale), scale, {});
  ASSERT_EQ(loose.t.back(), 1);
  EXPECT_NEAR(loose.row(loose.rows() - 1)[0], std::exp(-1.0), 1e-3);
  EXPECT_LT(loose.stats.steps, tiny.stats.steps);
}

// The caller's Jacobian instead of the finite differences: the same solution to the
// tolerance (the two Jacobians differ by the differences' error, about 1e-7 relative),
// with n evaluations fewer per step.
TEST(Rosenbrock23Test, TheAnalyticJacobianGivesTheSameSolutionWithFewerEvaluations) {
  const problems::VanDerPol vdp{1000};
  struct Case {
    const char* name;
    RightHandSide f;
    JacobianFunction jacobian;
    Vector y0;
    double tf, absTol;
    Vector scale;  // of each component over the run
  };
  const Case cases[] = {
      {"Robertson", problems::Robertson::rhs, problems::Robertson::jacobian,
       problems::Robertson::initial(), 40, 1e-9, Vector::Ones(3)},
      {"Van der Pol", [&](double t, const Vector& y, Vector& d) { vdp.rhs(t, y, d); },
       [&](double t, const Vector& y, Matrix& J) { vdp.jacobian(t, y, J); },
       problems::VanDerPol::initial(), 500, 1e-6, Vector::Ones(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OdeOptions options;
    options.relTol = 1e-5;
    options.absTol = c.absTol;
    const OdeResult numerical = ode23s(c.f, 0, c.tf, c.y0, options);
    options.jacobian = c.jacobian;
    const OdeResult analytic = ode23s(c.f, 0, c.tf, c.y0, options);
    EXPECT_LT(
        maxAbsDifference(numerical.row(numerical.rows() - 1), analytic.row(analytic.rows() - 1)),
        1e-3);
    EXPECT_EQ(analytic.stats.jacobians, analytic.stats.steps);
    const std::size_t n = std::size_t(c.y0.size());
    // Per step n + 1 (J, T) + 2 per attempt, plus the start.
    EXPECT_EQ(analytic.stats.evaluations,
              1 + analytic.stats.steps + 2 * (analytic.stats.steps + analytic.stats.failedSteps));
    EXPECT_GE(numerical.stats.evaluations, numerical.stats.steps * (n + 3));
    EXPECT_LT(analytic.stats.evaluations, numerical.stats.evaluations);
  }
}

// J and T come once per step: a rejected attempt keeps them and refactors W only.
TEST(Rosenbrock23Test, ARejectionKeepsTheJacobianAndRefactors) {
  const problems::VanDerPol vdp{1000};
  const RightHandSide f = [&](double t, const Vector& y, Vector& dydt) { vdp.rhs(t, y, dydt); };
  OdeOptions options;
  options.jacobian = [&](double t, const Vector& y, Matrix& J) { vdp.jacobian(t, y, J); };
  const OdeResult r = ode23s(f, 0, 3000, problems::VanDerPol::initial(), options);
  ASSERT_GT(r.stats.failedSteps, 0U);
  EXPECT_EQ(r.stats.jacobians, r.stats.steps);
  EXPECT_EQ(r.stats.decompositions, r.stats.steps + r.stats.failedSteps);
  EXPECT_EQ(r.stats.solves, 3 * (r.stats.steps + r.stats.failedSteps));
  // The start, T once per step, F1 and F2 per attempt.
  EXPECT_EQ(r.stats.evaluations, 1 + r.stats.steps + 2 * (r.stats.steps + r.stats.failedSteps));
}

// An attempt whose F1 (at t + h/2) is not finite fails at once without F2, reports the
// component and proposes the first-rejection floor x0.5; the retry, of the same step, keeps
// J and T and succeeds before the NaN region.
TEST(Rosenbrock23Test, ANonFiniteStageRejectsTheAttemptWithTheFloor) {
  const RightHandSide f = [](double t, const Vector& y, Vector& dydt) {
    dydt = -y;
    if (t > 0.4) dydt[1] = kNaN;
  };
  Bench bench(f, 2, {}, {1e-3, 1e-6, 1e-3});
  bench.start(0, Vector::Ones(2));
  const std::size_t before = bench.stats.evaluations;
  const AttemptResult failed = bench.stepper.attempt({0, 1, 1, 1e-15, {}});
  EXPECT_EQ(failed.outcome, AttemptOutcome::kRejected);
  EXPECT_EQ(failed.nonFiniteComponent, 1);
  EXPECT_TRUE(std::isnan(failed.nonFiniteValue));
  EXPECT_EQ(failed.nextAbsH, 0.5);
  EXPECT_EQ(bench.stats.evaluations - before, 2U + 1U + 1U);  // J, T, F1
  StepSpan retry{0, 0.01, 0.01, 1e-15, {}};
  retry.attempt = 2;
  EXPECT_EQ(bench.stepper.attempt(retry).outcome, AttemptOutcome::kAccepted);
  EXPECT_EQ(bench.stats.jacobians, 1U);
}

// ---- A singular W = I - h d J.

// y1' = lambda y1, y2' = -y2 with lambda = 1/(h d): W is singular at exactly that h. The
// attempt fails as a Newton failure does (no stage could be computed) and proposes half the
// step, at which W is regular and the step succeeds.
TEST(Rosenbrock23Test, ASingularIterationMatrixFailsTheAttemptAndHalvesTheStep) {
  const double h = 0.01;
  const double lambda = 1 / (h * Rosenbrock23Constants::kD);
  const RightHandSide f = [&](double, const Vector& y, Vector& dydt) {
    dydt[0] = lambda * y[0];
    dydt[1] = -y[1];
  };
  const JacobianFunction jac = [&](double, const Vector&, Matrix& J) {
    J.setZero(2, 2);
    J(0, 0) = lambda;
    J(1, 1) = -1;
  };
  Bench bench(f, 2, jac, {1e3, 1e3, 1});
  bench.start(0, Vector::Ones(2));
  const AttemptResult failed = bench.stepper.attempt({0, h, h, 1e-15, {}});
  EXPECT_EQ(failed.outcome, AttemptOutcome::kNewtonFailed);
  EXPECT_EQ(failed.nextAbsH, h / 2);
  StepSpan retry{0, h / 2, h / 2, 1e-15, {}};
  retry.attempt = 2;
  EXPECT_EQ(bench.stepper.attempt(retry).outcome, AttemptOutcome::kAccepted);
  EXPECT_EQ(bench.stats.jacobians, 1U);
}

// A Jacobian that is not finite from t = 1 on makes W singular at every step size: the run
// fails at the smallest step with the message of a failed iteration and the time reached.
TEST(Rosenbrock23Test, AJacobianThatStaysSingularFailsAtTheSmallestStep) {
  const auto f = [](double, const Vector& y, Vector& dydt) { dydt = -y; };
  OdeOptions options;
  options.jacobian = [](double t, const Vector&, Matrix& J) {
    J = -Matrix::Identity(2, 2);
    if (t >= 1) J(0, 1) = kNaN;
  };
  try {
    ode23s(f, 0, 5, Vector::Ones(2), options);
    FAIL() << "no failure";
  } catch (const Failure& e) {
    const std::string message = e.what();
    EXPECT_EQ(message.rfind(messages::kNewtonNotConverged, 0), 0U) << message;
    EXPECT_NE(message.find("at time t = 1"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace zelquin::ode
