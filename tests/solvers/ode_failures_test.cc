// How the integrators fail: invalid options and spans (before any evaluation), a MaxStep
// below the smallest step, a derivative that turns non-finite, a solution that blows up,
// and failures of the model itself; and the option values that are accepted as they come.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "problems/oscillator_riccati.h"
#include "solvers/explicit_rk.h"
#include "solvers/integrator_driver.h"
#include "solvers/ode_messages.h"
#include "solvers/ode_test_support.h"
#include "solvers/stepper_harness.h"

namespace zelquin::ode {
namespace {

using testing::MethodCase;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class FailureTest : public ::testing::TestWithParam<const MethodCase*> {
 protected:
  const MethodCase& method() const { return *GetParam(); }

  // The message of the Failure the call throws ("" if it returns).
  std::string failure(const RightHandSide& f, double t0, double tf, const Vector& y0,
                      const OdeOptions& options) const {
    try {
      method().solve(f, t0, tf, y0, options);
    } catch (const Failure& e) {
      return e.what();
    }
    return "";
  }
};

struct InvalidCase {
  const char* what;
  double t0, tf;
  std::function<void(OdeOptions&)> set;
  const char* message;
};

const InvalidCase kInvalidCases[] = {
    {"RelTol NaN", 0, 1, [](OdeOptions& o) { o.relTol = kNaN; },
     "The option \"RelTol\" must be a positive finite number, not NaN."},
    {"RelTol 0", 0, 1, [](OdeOptions& o) { o.relTol = 0; },
     "The option \"RelTol\" must be a positive finite number, not 0."},
    {"RelTol negative", 0, 1, [](OdeOptions& o) { o.relTol = -1e-3; },
     "The option \"RelTol\" must be a positive finite number, not -0.001."},
    {"RelTol Inf", 0, 1, [](OdeOptions& o) { o.relTol = kInf; },
     "The option \"RelTol\" must be a positive finite number, not Inf."},
    {"AbsTol NaN", 0, 1, [](OdeOptions& o) { o.absTol = kNaN; },
     "The option \"AbsTol\" must be a positive finite number, not NaN."},
    {"AbsTol 0", 0, 1, [](OdeOptions& o) { o.absTol = 0; },
     "The option \"AbsTol\" must be a positive finite number, not 0."},
    {"AbsTol negative", 0, 1, [](OdeOptions& o) { o.absTol = -1e-6; },
     "The option \"AbsTol\" must be a positive finite number, not -1e-06."},
    {"AbsTol Inf", 0, 1, [](OdeOptions& o) { o.absTol = kInf; },
     "The option \"AbsTol\" must be a positive finite number, not Inf."},
    {"MaxStep NaN", 0, 1, [](OdeOptions& o) { o.maxStep = kNaN; },
     "The option \"MaxStep\" must be a positive number (Inf for no limit), not NaN."},
    {"MaxStep 0", 0, 1, [](OdeOptions& o) { o.maxStep = 0; },
     "The option \"MaxStep\" must be a positive number (Inf for no limit), not 0."},
    {"MaxStep negative", 0, 1, [](OdeOptions& o) { o.maxStep = -2; },
     "The option \"MaxStep\" must be a positive number (Inf for no limit), not -2."},
    {"MaxStep -Inf", 0, 1, [](OdeOptions& o) { o.maxStep = -kInf; },
     "The option \"MaxStep\" must be a positive number (Inf for no limit), not -Inf."},
    {"Refine Inf", 0, 1, [](OdeOptions& o) { o.refine = kInf; },
     "The option \"Refine\" must be a finite number below 2147483648, not Inf."},
    {"Refine too large", 0, 1, [](OdeOptions& o) { o.refine = 1e300; },
     "The option \"Refine\" must be a finite number below 2147483648, not 1e+300."},
    {"zero-length span", 5, 5, [](OdeOptions&) {},
     "The time span is empty: it starts and ends at t = 5."},
    {"span to Inf", 0, kInf, [](OdeOptions&) {},
     "The time span must have finite ends, not [0, Inf]."},
    {"span from NaN", kNaN, 1, [](OdeOptions&) {},
     "The time span must have finite ends, not [NaN, 1]."},
};

TEST_P(FailureTest, InvalidOptionsAndSpansFailBeforeAnyEvaluation) {
  for (const InvalidCase& c : kInvalidCases) {
    SCOPED_TRACE(c.what);
    OdeOptions options;
    c.set(options);
    std::size_t evaluations = 0;
    const auto counted = [&](double t, const Vector& y, Vector& dydt) {
      ++evaluations;
      problems::OscillatorRiccati::rhs(t, y, dydt);
    };
    EXPECT_EQ(failure(counted, c.t0, c.tf, problems::OscillatorRiccati::exact(0), options),
              c.message);
    EXPECT_EQ(evaluations, 0U);
  }
}

// Near t = 1e6 the smallest step is 16 ulp = 1.86e-9; a MaxStep of 1e-10 cannot advance.
TEST_P(FailureTest, MaxStepBelowTheSmallestStepFailsNamingMaxStep) {
  OdeOptions options;
  options.maxStep = 1e-10;
  Vector y0 = Vector::Ones(1);
  EXPECT_EQ(
      failure([](double, const Vector& y, Vector& dydt) { dydt = -y; }, 1e6, 1e6 + 1, y0, options),
      "The option \"MaxStep\" (1e-10) is smaller than the smallest step size allowed "
      "(1.86e-09) at time t = 1000000.");
}

// A failure text "... at time t = <t>..." gives t.
double reportedTime(const std::string& message) {
  const std::string mark = "at time t = ";
  const std::size_t at = message.find(mark);
  return at == std::string::npos ? kNaN : std::strtod(message.c_str() + at + mark.size(), nullptr);
}

// The result's storage tells the hook before each growth: with the time of the point
// about to be stored (not yet delivered), and bytes that add up to what the result holds,
// the room it keeps included.
TEST_P(FailureTest, TheStorageHookIsToldOfEachGrowthBeforeItHappens) {
  struct Growth {
    double t;
    std::size_t bytes;
    std::size_t delivered;  // points delivered before the call
  };
  std::vector<Growth> growths;
  std::vector<double> delivered;
  OdeOptions options;
  options.relTol = 1e-9;
  options.outputFcn = [&delivered](double t, const Vector&, OutputFlag flag) {
    if (flag != OutputFlag::kDone) delivered.push_back(t);
    return 0;
  };
  options.beforeGrowth = [&](double t, std::size_t bytes) {
    growths.push_back({t, bytes, delivered.size()});
  };
  const auto decay = [](double, const Vector& y, Vector& dydt) { dydt = -y; };
  const OdeResult result = method().solve(decay, 0, 10, Vector::Ones(3), options);

  ASSERT_GE(growths.size(), 3U) << result.rows() << " points";
  std::size_t bytes = 0;
  for (const Growth& growth : growths) {
    ASSERT_LT(growth.delivered, delivered.size());
    EXPECT_EQ(growth.t, delivered[growth.delivered]);
    bytes += growth.bytes;
  }
  EXPECT_EQ(bytes, (result.t.capacity() + result.y.capacity()) * sizeof(double));
  EXPECT_LT(result.t.capacity(), 2 * result.rows());
}

// A hook that refuses a growth ends the call with its failure, before the point is stored
// or delivered. So a MaxStep far too small for the span (1e-7 over 48 h) is not refused
// before the first step: the call runs until the hook refuses, here at 1 MiB of points (each
// a time and one state: 65536 of them).
TEST_P(FailureTest, AHookThatRefusesAGrowthEndsTheCallWithItsFailure) {
  std::size_t delivered = 0;
  double lastDelivered = kNaN;
  std::size_t held = 0;
  OdeOptions options;
  options.maxStep = 1e-7;
  options.outputFcn = [&](double t, const Vector&, OutputFlag) {
    ++delivered;
    lastDelivered = t;
    return 0;
  };
  options.beforeGrowth = [&](double t, std::size_t bytes) {
    if (held + bytes > (std::size_t{1} << 20)) {
      throw Failure("No room for the point at time t = " + messages::timeText(t) + ".");
    }
    held += bytes;
  };
  const auto decay = [](double, const Vector& y, Vector& dydt) { dydt = -y; };
  const std::string message = failure(decay, 0, 48, Vector::Ones(1), options);
  EXPECT_EQ(delivered, 65536U);
  const double t = reportedTime(message);
  EXPECT_EQ(message, "No room for the point at time t = " + messages::timeText(t) + ".") << message;
  EXPECT_GT(t, lastDelivered);
  EXPECT_LE(t, lastDelivered + 1e-7);
}

// y' = -y, except that from t = 5 on component 2 (or 1) of the derivative is NaN (or Inf).
// Every attempt that reaches past 5 fails and shrinks, down to the smallest step just below
// 5; the message names the time reached (a few smallest steps before 5) and the component.
TEST_P(FailureTest, ADerivativeThatTurnsNonFiniteFailsNamingTimeAndComponent) {
  struct Case {
    Eigen::Index component;
    double value;
    const char* shown;
  };
  for (const Case& c :
       {Case{1, kNaN, "component 2 is NaN"}, Case{0, -kInf, "component 1 is -Inf"}}) {
    SCOPED_TRACE(c.shown);
    const auto f = [&c](double t, const Vector& y, Vector& dydt) {
      dydt = -y;
      if (t >= 5) dydt[c.component] = c.value;
    };
    const std::string message = failure(f, 0, 10, Vector::Ones(3), OdeOptions{});
    EXPECT_EQ(message.rfind(
                  std::string("The derivative is not finite (") + c.shown + ") at time t = ", 0),
              0U)
        << message;
    const double t = reportedTime(message);
    EXPECT_LE(t, 5);  // shown to 15 digits: the last time reached before 5 may read as 5
    EXPECT_GT(t, 5 - 1e-9);
    // 16 ulp(5) = 1.42e-14.
    const std::string end = ", even with the smallest step size allowed (1.42e-14).";
    EXPECT_EQ(message.substr(message.size() - std::min(message.size(), end.size())), end);
  }
}

// One attempt of the stepper over [0, 1] whose later stages reach t > 0.5, where component
// 2 of the derivative is NaN: the attempt fails at once (no further stages), reports the
// component, and proposes the method's smallest shrink factor (its error counts as Inf);
// a retry that stays before 0.5 succeeds.
TEST_P(FailureTest, ANonFiniteStageRejectsTheAttemptWithTheSmallestShrink) {
  const RightHandSide f = [](double t, const Vector& y, Vector& dydt) {
    dydt = -y;
    if (t > 0.5) dydt[1] = kNaN;
  };
  testing::StepperHarness harness(f, 2, {1e-3, 1e-6, 1e-3});
  if (method().method == nullptr) GTEST_SKIP() << "a stage of the explicit pairs";
  ExplicitRungeKutta stepper(*method().method);
  harness.start(stepper, 0, Vector::Ones(2));
  const OdeStats& stats = harness.stats;
  const std::size_t before = stats.evaluations;
  const AttemptResult failed = stepper.attempt({0, 1, 1, 1e-15, {}});
  EXPECT_EQ(failed.outcome, AttemptOutcome::kRejected);
  EXPECT_EQ(failed.nonFiniteComponent, 1);
  EXPECT_TRUE(std::isnan(failed.nonFiniteValue));
  EXPECT_EQ(failed.nextAbsH, method().firstRejectionFloor);
  EXPECT_LT(stats.evaluations - before, std::size_t(method().evaluationsPerAttempt));
  const AttemptResult retry = stepper.attempt({0, 0.1, 0.1, 1e-15, {}});
  EXPECT_EQ(retry.outcome, AttemptOutcome::kAccepted);
  EXPECT_EQ(retry.nonFiniteComponent, -1);
}

TEST_P(FailureTest, ANonFiniteDerivativeAtTheStartFailsAtOnce) {
  std::size_t evaluations = 0;
  const auto f = [&](double, const Vector& y, Vector& dydt) {
    ++evaluations;
    dydt = y;
    dydt[2] = kNaN;
  };
  EXPECT_EQ(failure(f, 2, 3, Vector::Ones(3), OdeOptions{}),
            "The derivative is not finite (component 3 is NaN) at time t = 2.");
  EXPECT_EQ(evaluations, 1U);
}

// y' = y^2, y(0) = 1 has y = 1/(1 - t), which blows up at t = 1; the numerical solution
// blows up a little earlier or later, and there the steps shrink to the smallest allowed.
// Each accepted step changes y by a relative error of at most RelTol, which moves the
// remaining time to blow-up, 1/y, by at most RelTol / y_n; summed over the steps this bounds
// the shift of the blow-up time. For the one-step methods the steps are about
// 0.8 RelTol^(1/p) (1 - t) >= (1 - t)/5 long, so the shifts add up to at most 5 RelTol, and
// ode113's are as long; ode15s keeps its step over several steps at low orders, so for it
// only the sum over the steps it took bounds the shift.
// ode23t estimates its error from the last four solutions, a divided difference centred
// about a step behind the step it judges; here the third derivative 6/(1 - t)^4 grows by
// a factor of about 2 from one step to the next, so the error it admits per step is up to
// 4 times larger: up to 20 RelTol.
TEST_P(FailureTest, ASolutionThatBlowsUpFailsNearTheBlowUpTime) {
  const auto f = [](double, const Vector& y, Vector& dydt) { dydt[0] = y[0] * y[0]; };
  constexpr double kRelTol = 1e-3;  // the default
  double shifts = 0;
  OdeOptions options;
  options.outputFcn = [&shifts](double, const Vector& y, OutputFlag flag) {
    if (flag == OutputFlag::kStep) shifts += kRelTol / y[0];
    return 0;
  };
  const std::string message = failure(f, 0, 2, Vector::Ones(1), options);
  const double t = reportedTime(message);
  EXPECT_EQ(message, messages::tolerancesNotMet(minimumStep(t), t));
  EXPECT_EQ(message.rfind(messages::kTolerancesNotMet, 0), 0U);
  const bool lagging = method().solve == &ode23t;
  EXPECT_NEAR(t, 1, (lagging ? 4 : 1) * shifts);
  if (method().solve != &ode15s) {
    EXPECT_NEAR(t, 1, (lagging ? 20 : 5) * kRelTol);
  }
}

TEST_P(FailureTest, TheModelsOwnFailurePassesUnchanged) {
  const auto f = [](double t, const Vector& y, Vector& dydt) {
    if (t > 2) throw Failure("The parameter file names no parameter 35.");
    dydt = -y;
  };
  EXPECT_EQ(failure(f, 0, 10, Vector::Ones(2), OdeOptions{}),
            "The parameter file names no parameter 35.");
}

TEST_P(FailureTest, ADerivativeOfTheWrongLengthFails) {
  const auto f = [](double, const Vector&, Vector& dydt) { dydt = Vector::Zero(2); };
  EXPECT_EQ(failure(f, 0, 1, Vector::Ones(3), OdeOptions{}),
            "The model returned 2 derivative values for 3 states.");
}

// Accepted as they come: a RelTol below 100 eps is raised to it silently (the same run as
// with 100 eps), an infinite MaxStep means no limit (the same run as MaxStep = the span).
TEST_P(FailureTest, TinyRelTolAndInfiniteMaxStepAreAccepted) {
  const auto run = [this](std::optional<double> relTol, std::optional<double> maxStep) {
    OdeOptions options;
    options.relTol = relTol;
    options.absTol = 1e-12;
    options.maxStep = maxStep;
    options.outputFcn = testing::workCap(testing::kWorkCap);
    return method().solve(problems::OscillatorRiccati::rhs, 0, 1,
                          problems::OscillatorRiccati::exact(0), options);
  };
  const double floor = 100 * std::numeric_limits<double>::epsilon();
  const OdeResult tiny = run(1e-20, {});
  const OdeResult floored = run(floor, {});
  ASSERT_EQ(floored.t.back(), 1) << "work cap reached";
  EXPECT_EQ(tiny.t, floored.t);
  EXPECT_EQ(tiny.y, floored.y);

  // A tolerance at which the default MaxStep (0.1) binds: second-order methods need a
  // looser one than the others for steps that long, and ode15s, which starts at order 1,
  // one looser than 1e-4.
  const double loose = method().order == 2 ? 1e-2 : 1e-3;
  const OdeResult unlimited = run(loose, kInf);
  const OdeResult span = run(loose, 1.0);
  EXPECT_EQ(unlimited.t, span.t);
  EXPECT_EQ(unlimited.y, span.y);
  EXPECT_LT(unlimited.stats.steps, run(loose, {}).stats.steps) << "the default MaxStep binds";
}

INSTANTIATE_TEST_SUITE_P(Integrators, FailureTest, ::testing::ValuesIn(testing::kIntegratorCases),
                         testing::methodName);

}  // namespace
}  // namespace zelquin::ode
