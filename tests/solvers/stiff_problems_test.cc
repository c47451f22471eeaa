// The stiff integrators on the classic stiff problems against independent reference
// values (Robertson's reaction, HIRES, Van der Pol with mu = 1000), with the work of a
// prototype of the same methods; the Jacobian refresh rule that keeps them on the
// solution; the caller's Jacobian; states twenty orders of magnitude apart; a Newton
// iteration that cannot converge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "problems/hires.h"
#include "problems/oscillator_riccati.h"
#include "problems/robertson.h"
#include "problems/van_der_pol.h"
#include "solvers/integrator_driver.h"
#include "solvers/ode_messages.h"
#include "solvers/ode_recorder.h"
#include "solvers/ode_test_support.h"
#include "solvers/stepper_harness.h"
#include "solvers/trapezoid.h"
#include "solvers/trbdf2.h"

namespace zelquin::ode {
namespace {

using testing::maxRelativeError;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Accepted steps and evaluations of an independent prototype of the same formulas and
// policies, at RelTol 1e-3.
struct Work {
  double steps;
  double evaluations;
};

struct StiffCase {
  const char* name;
  OdeSolverFunction solve;
  // The method's stepper; refreshRatio Inf leaves out the Jacobian's step-size rule.
  std::function<std::unique_ptr<Stepper>(double refreshRatio)> make;
  Work robertson, hires, vanDerPol;
  // The prototype's work is a ceiling only (15 % above it), not a band: ode23t's Newton
  // iteration starts from extrapolated solutions, where the prototype's started from a
  // slope and failed on the long steps of HIRES and Van der Pol's slow branches (a
  // failure cuts h to 0.3 h); it takes 25 % and 50 % fewer steps there, with the accuracy
  // checked below.
  bool prototypeIsCeiling;
};

const StiffCase kOde23t{
    "ode23t",  &ode23t,     [](double ratio) { return std::make_unique<Trapezoid>(ratio); },
    {61, 251}, {198, 1644}, {1656, 8289},
    true};
const StiffCase kOde23tb{
    "ode23tb", &ode23tb,    [](double ratio) { return std::make_unique<TrBdf2>(ratio); },
    {47, 290}, {113, 1020}, {632, 4078},
    false};

std::string caseName(const ::testing::TestParamInfo<const StiffCase*>& info) {
  return info.param->name;
}

class StiffProblemTest : public ::testing::TestWithParam<const StiffCase*> {
 protected:
  const StiffCase& method() const { return *GetParam(); }
};

// With MaxStep = span/N and a loose tolerance every step is exactly MaxStep long (checked),
// so this is the fixed-step global error, at the step ends and (Refine 4) at the
// interpolated points: O(N^-2) for both methods. The ladder, steps of 1/16 down to 1/128 on
// [2, 12], starts where the trapezoidal rule's error on exp(sin t), whose h^2 term is
// small, is no longer lifted by its h^4 term (coarser steps give slopes up to 2.6); the
// slopes are 2.0 to 2.1. Accepted within 0.3 of 2, as for the explicit pairs: a wrong
// coefficient lowers the order by at least 1.
TEST_P(StiffProblemTest, FixedStepsConvergeWithOrderTwo) {
  struct Smooth {
    const char* name;
    RightHandSide rhs;
    std::function<Vector(double)> exact;
  };
  const Smooth smooth[] = {
      {"oscillator+Riccati", problems::OscillatorRiccati::rhs, problems::OscillatorRiccati::exact},
      {"exp(sin t)", problems::SineGrowth::rhs, problems::SineGrowth::exact},
  };
  for (const Smooth& problem : smooth) {
    for (const bool backward : {false, true}) {
      SCOPED_TRACE(std::string(problem.name) + (backward ? ", backward" : ", forward"));
      const double t0 = backward ? 12 : 2;
      const double tf = backward ? 2 : 12;
      testing::FixedStepOrders orders;
      ASSERT_NO_FATAL_FAILURE(testing::measureFixedStepOrders(
          method().solve, problem.rhs, problem.exact, t0, tf, {160, 320, 640, 1280}, {}, orders));
      EXPECT_NEAR(orders.mesh, 2, 0.3);
      EXPECT_NEAR(orders.dense, 2, 0.3);
    }
  }
}

const problems::VanDerPol kVanDerPol{1000};
void vanDerPol(double t, const Vector& y, Vector& dydt) { kVanDerPol.rhs(t, y, dydt); }
void vanDerPolJacobian(double t, const Vector& y, Matrix& J) { kVanDerPol.jacobian(t, y, J); }

// The times at which y1 changes sign between two rows (the later row's time).
std::vector<double> signChanges(const OdeResult& r) {
  std::vector<double> times;
  for (std::size_t k = 1; k < r.rows(); ++k) {
    if ((r.row(k - 1)[0] > 0) != (r.row(k)[0] > 0)) times.push_back(r.t[k]);
  }
  return times;
}

struct Problem {
  const char* name;
  RightHandSide f;
  JacobianFunction jacobian;  // empty: none known
  double tf;
  Vector y0;
  double absTol;
  Work StiffCase::*work;
  // The error at the end: max relative (Robertson, HIRES) or max absolute (Van der Pol).
  std::function<double(const Vector&)> error;
};

// At RelTol 1e-3 with AbsTol 1e-6 RelTol for Robertson (y2 ~ 1e-5), 1e-4 RelTol for HIRES
// and 1e-6 for Van der Pol:
// - the error at the end stays below 10 RelTol: every step's local error is below RelTol,
//   and these dissipative problems damp what earlier steps committed, so the global error
//   is a small multiple of RelTol (the prototype: 0.07 to 4 RelTol); a wrong coefficient
//   or estimate makes the method first order or lets the error grow unchecked, far beyond;
// - Van der Pol's y1 changes sign exactly three times, each within RelTol t of the
//   reference times 807.1, 1614.3, 2421.5 (the phase drifts by about RelTol per unit of
//   time);
// - with finite differences, the accepted steps and the evaluations are the prototype's
//   within 15 % (ode23tb matches it to 1 %), or for ode23t at most 15 % above it: an
//   estimate, Newton start or Jacobian policy gone wrong costs far more (Robertson took
//   176 000 steps to t = 0.01 in the prototype when its Jacobian was formed from an
//   iteration's slope; ode23t's iteration started from the previous slope took twice the
//   steps on Van der Pol, all of them capped by Newton failures on the slow branches).
// The caller's Jacobian gives the same accuracy and the same sign changes with fewer
// evaluations per step (no difference quotients); its step counts differ a little, the
// iterations converging to other points within their tolerance.
TEST_P(StiffProblemTest, ClassicStiffProblemsMeetTheReferenceWithThePrototypesWork) {
  const std::vector<Problem> problems{
      {"Robertson to 40", problems::Robertson::rhs, problems::Robertson::jacobian, 40,
       problems::Robertson::initial(), 1e-9, &StiffCase::robertson,
       [](const Vector& y) { return maxRelativeError(y, problems::Robertson::at40()); }},
      {"HIRES",
       problems::Hires::rhs,
       {},
       problems::Hires::kEnd,
       problems::Hires::initial(),
       1e-7,
       &StiffCase::hires,
       [](const Vector& y) { return maxRelativeError(y, problems::Hires::atEnd()); }},
      {"Van der Pol, mu = 1000", vanDerPol, vanDerPolJacobian, 3000, problems::VanDerPol::initial(),
       1e-6, &StiffCase::vanDerPol,
       [](const Vector& y) {
         return (y - problems::VanDerPol::stiffAt3000()).cwiseAbs().maxCoeff();
       }},
  };
  constexpr double kRelTol = 1e-3;
  for (const Problem& p : problems) {
    OdeStats finiteDifferences;
    for (const bool analytic : {false, true}) {
      if (analytic && !p.jacobian) continue;
      SCOPED_TRACE(std::string(p.name) + (analytic ? ", the caller's Jacobian" : ""));
      OdeOptions options;
      options.relTol = kRelTol;
      options.absTol = p.absTol;
      options.outputFcn = testing::workCap(testing::kWorkCap);
      if (analytic) options.jacobian = p.jacobian;
      const OdeResult r = method().solve(p.f, 0, p.tf, p.y0, options);
      ASSERT_EQ(r.t.back(), p.tf) << "work cap reached";
      const double error = p.error(r.row(r.rows() - 1));
      const Work& expected = method().*p.work;
      RecordProperty(std::string(p.name) + (analytic ? " (J)" : ""),
                     std::to_string(r.stats.steps) + " / " + std::to_string(r.stats.failedSteps) +
                         " / " + std::to_string(r.stats.evaluations) + "; " +
                         testing::scientific(error));
      EXPECT_LT(error, 10 * kRelTol);
      if (!analytic && method().prototypeIsCeiling) {
        EXPECT_LT(double(r.stats.steps), 1.15 * expected.steps);
        EXPECT_LT(double(r.stats.evaluations), 1.15 * expected.evaluations);
        finiteDifferences = r.stats;
      } else if (!analytic) {
        EXPECT_NEAR(double(r.stats.steps), expected.steps, 0.15 * expected.steps);
        EXPECT_NEAR(double(r.stats.evaluations), expected.evaluations, 0.15 * expected.evaluations);
        finiteDifferences = r.stats;
      } else {
        // No difference quotients: fewer evaluations per step.
        EXPECT_LT(double(r.stats.evaluations) / double(r.stats.steps),
                  double(finiteDifferences.evaluations) / double(finiteDifferences.steps));
        EXPECT_GT(r.stats.jacobians, 0U);
      }
      if (p.tf == 3000) {
        const std::vector<double> changes = signChanges(r);
        ASSERT_EQ(changes.size(), 3U);
        const double reference[] = {807.1, 1614.3, 2421.5};
        for (std::size_t k = 0; k < 3; ++k) {
          EXPECT_NEAR(changes[k], reference[k], kRelTol * reference[k]);
        }
      }
    }
  }
}

// Robertson's reaction to t = 1e8 at RelTol 1e-3 and AbsTol 1e-9 (1e-6 RelTol, for y2):
// from t ~ 1e5 on y2 (1e-7 down to 8e-11) lies below AbsTol, and the steps grow to 1e6.
// The budget is SciPy's for its stiff methods at its looser defaults (AbsTol 1e-6): fewer
// than 5 000 evaluations and 200 Jacobians (ode23t takes about 900 and 30, ode23tb 900 and
// 26). Every component, y2 too, within 10 RelTol of the reference (SciPy's Radau at
// 1e-10, where BDF and LSODA agree): ode23t's Newton iteration started from the last
// slope failed on every long step (1.4 million steps, 10 million evaluations), and the
// trapezoidal rule without its ringing damped drains y1 through the square of a ringing
// y2 (70 % off at the end).
TEST_P(StiffProblemTest, RobertsonTo1e8StaysWithinTheStiffBudget) {
  OdeOptions options;
  options.relTol = 1e-3;
  options.absTol = 1e-9;
  options.outputFcn = testing::workCap(testing::kWorkCap);
  const OdeResult r =
      method().solve(problems::Robertson::rhs, 0, 1e8, problems::Robertson::initial(), options);
  ASSERT_EQ(r.t.back(), 1e8) << "work cap reached";
  const double error = maxRelativeError(r.row(r.rows() - 1), problems::Robertson::at1e8());
  RecordProperty("work", std::to_string(r.stats.steps) + " / " +
                             std::to_string(r.stats.failedSteps) + " / " +
                             std::to_string(r.stats.evaluations) + " / " +
                             std::to_string(r.stats.jacobians) + "; " + testing::scientific(error));
  EXPECT_LT(r.stats.evaluations, 5000U);
  EXPECT_LT(r.stats.jacobians, 200U);
  EXPECT_LT(error, 10 * *options.relTol);
}

// Without renewing a stale Jacobian when |h| has changed more than tenfold, a Jacobian
// from a fast transition of Van der Pol (mu = 1000) serves the long steps of the slow
// branch: the corrections M^{-1} r vanish while the residual r stays large, the rate test
// is fooled, and the method follows a spurious slow solution that misses relaxation
// jumps (with the rule: all three, above). The rule lives in the Newton helper both
// methods share.
TEST_P(StiffProblemTest, WithoutTheStepRatioRuleVanDerPolMissesRelaxationJumps) {
  OdeOptions options;
  options.relTol = 1e-3;
  options.absTol = 1e-6;
  options.refine = 1;
  options.outputFcn = testing::workCap(testing::kWorkCap);
  const std::unique_ptr<Stepper> stepper = method().make(kInf);
  const OdeResult r =
      integrate(*stepper, vanDerPol, 0, 3000, problems::VanDerPol::initial(), options, 1);
  ASSERT_EQ(r.t.back(), 3000) << "work cap reached";
  EXPECT_LT(signChanges(r).size(), 3U);
  EXPECT_GT((r.row(r.rows() - 1) - problems::VanDerPol::stiffAt3000()).cwiseAbs().maxCoeff(), 0.1);
}

// A component of 1e-20 beside one of 1, with AbsTol 1e-26 so that the small one is held to
// RelTol too: y1' = -y1, and y2 = s cos t through a stiff Prothero-Robinson equation of
// scale s (lambda = -1e4). Every decision of the method (the finite-difference increments,
// the Newton test, the error test, the singularity test of M) is relative to the weights,
// so the run with s = 1e-20 takes the steps of the run with s = 1 (AbsTol scaled alike),
// and y2 is as accurate relative to s.
TEST_P(StiffProblemTest, AStateOf1e20BesideOneOf1IsSolvedAsIfOfEqualSize) {
  struct Run {
    OdeResult result;
    double worst;  // max |y2 - s cos t| / s over the rows
  };
  const auto run = [this](double s) {
    const RightHandSide f = [s](double t, const Vector& y, Vector& dydt) {
      dydt[0] = -y[0];
      dydt[1] = -1e4 * (y[1] - s * std::cos(t)) - s * std::sin(t);
    };
    OdeOptions options;
    options.relTol = 1e-4;
    options.absTol = 1e-6 * s;
    Vector y0(2);
    y0 << 1, s;
    Run out{method().solve(f, 0, 5, y0, options), 0};
    for (std::size_t k = 0; k < out.result.rows(); ++k) {
      out.worst =
          std::max(out.worst, std::abs(out.result.row(k)[1] - s * std::cos(out.result.t[k])) / s);
    }
    return out;
  };
  const Run tiny = run(1e-20);
  const Run unit = run(1);
  ASSERT_EQ(tiny.result.t.back(), 5);
  EXPECT_NEAR(double(tiny.result.stats.steps), double(unit.result.stats.steps),
              0.1 * double(unit.result.stats.steps));
  // Both within 10 RelTol of the largest value of the component, as on the problems above.
  EXPECT_LT(tiny.worst, 1e-3);
  EXPECT_LT(std::abs(tiny.result.row(tiny.result.rows() - 1)[0] - std::exp(-5.0)), 1e-3);
}

// A Jacobian that makes every iteration matrix singular: each attempt fails, the step
// shrinks to the smallest allowed, and the run ends with the Newton message at the start.
TEST_P(StiffProblemTest, ASingularIterationMatrixEndsTheRunWithTheNewtonMessage) {
  OdeOptions options;
  options.jacobian = [](double, const Vector&, Matrix& J) {
    J = Matrix::Constant(2, 2, std::nan(""));
  };
  std::string message;
  try {
    method().solve(vanDerPol, 2, 3, problems::VanDerPol::initial(), options);
  } catch (const Failure& e) {
    message = e.what();
  }
  EXPECT_EQ(message, messages::newtonNotConverged(minimumStep(2), 2));
}

// A Newton failure with a Jacobian formed for this very step asks the driver for 0.3 h
// and forms no other Jacobian (y' = -1e3 y^3 from 1 with h = 1: see
// simplified_newton_test.cc).
TEST_P(StiffProblemTest, ANewtonFailureWithAFreshJacobianShrinksTheStepToThreeTenths) {
  const RightHandSide cubic = [](double, const Vector& y, Vector& dydt) {
    dydt[0] = -1e3 * y[0] * y[0] * y[0];
  };
  testing::StepperHarness harness(cubic, 1, {1e-3, 1e-6, 1e-3});
  const std::unique_ptr<Stepper> stepper = method().make(SimplifiedNewton::kRefreshRatio);
  harness.start(*stepper, 0, Vector::Ones(1));
  const AttemptResult failed = harness.step(*stepper, 0, 1);
  EXPECT_EQ(failed.outcome, AttemptOutcome::kNewtonFailed);
  EXPECT_DOUBLE_EQ(failed.nextAbsH, 0.3);
  EXPECT_EQ(harness.stats.jacobians, 1U);
  // The retry that succeeds, with an error far below the tolerance, proposes no growth:
  // the step needed a smaller h.
  const AttemptResult retry = harness.step(*stepper, 0, 1e-6);
  ASSERT_EQ(retry.outcome, AttemptOutcome::kAccepted);
  EXPECT_LE(retry.nextAbsH, 1e-6);
}

// At a jump of the model the Jacobian is formed afresh on the side the next step covers:
// right after the row at the jump (and, going backward, the slope just below it) come the
// n difference quotients, at the jump going forward and just below it going backward.
TEST_P(StiffProblemTest, AFreshJacobianIsFormedOnTheNewSideOfAJump) {
  constexpr double kJump = 3.3;
  const RightHandSide f = [](double t, const Vector& y, Vector& dydt) {
    dydt[0] = t < kJump ? -y[0] : -50 * y[0];
    dydt[1] = -y[1];
  };
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    testing::Recorder recorder;
    OdeOptions options;
    options.breakpoints = {kJump};
    options.outputFcn = recorder.output();
    const double t0 = forward ? 0 : 10, tf = forward ? 10 : 0;
    method().solve(recorder.model(f), t0, tf, Vector::Ones(2), options);
    const std::vector<testing::Recorder::Output> points = recorder.points();
    const auto atJump =
        std::find_if(points.begin(), points.end(), [](const auto& p) { return p.t == kJump; });
    ASSERT_NE(atJump, points.end());
    std::size_t next = atJump->evaluationsBefore;  // the first evaluation after the row
    const double side = forward ? kJump : std::nextafter(kJump, 0.0);
    if (!forward) {
      ASSERT_LT(next, recorder.evaluations.size());
      EXPECT_EQ(recorder.evaluations[next].t, side) << "the slope below the jump";
      ++next;
    }
    ASSERT_LE(next + 2, recorder.evaluations.size());
    for (std::size_t k = next; k < next + 2; ++k) {
      EXPECT_EQ(recorder.evaluations[k].t, side) << "difference quotient " << k - next;
      EXPECT_FALSE(testing::sameBits(recorder.evaluations[k].y, atJump->y));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Integrators, StiffProblemTest, ::testing::Values(&kOde23t, &kOde23tb),
                         caseName);

}  // namespace
}  // namespace zelquin::ode
