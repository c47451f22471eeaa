// Jumps of the model at known times: the integrators end a step exactly at each one, no
// step's evaluations reach across it, the row at the jump shows the side that holds from
// the jump on, and a problem with jumps is solved to round-off in few steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "solvers/integrator_driver.h"
#include "solvers/ode_recorder.h"
#include "solvers/ode_test_support.h"

namespace zelquin::ode {
namespace {

using testing::MethodCase;
using testing::Recorder;

constexpr double kJump = 3.3;  // not a binary fraction: no step reaches it by accident

// y1' = 1 before the jump and 0 from it on (right-continuous, as the model's schedule
// lookups are); y2' = -y2 keeps the step control busy. From y(0) = (0, 1):
// y = (min(t, kJump), exp(-t)).
void ramp(double t, const Vector& y, Vector& dydt) {
  dydt[0] = t < kJump ? 1 : 0;
  dydt[1] = -y[1];
}

Vector rampExact(double t) {
  Vector y(2);
  y << std::min(t, kJump), std::exp(-t);
  return y;
}

struct Direction {
  const char* name;
  double t0, tf;
  double refine;
};

const Direction kDirections[] = {
    {"forward", 0, 10, 1},
    {"forward, Refine 4", 0, 10, 4},
    {"backward", 10, 0, 1},
    {"backward, Refine 4", 10, 0, 4},
};

class BreakpointTest : public ::testing::TestWithParam<const MethodCase*> {
 protected:
  const MethodCase& method() const { return *GetParam(); }

  OdeResult run(Recorder& recorder, const Direction& d, std::vector<double> breakpoints,
                const RightHandSide& f = ramp) const {
    OdeOptions options;
    options.refine = d.refine;
    options.outputFcn = recorder.output();
    options.breakpoints = std::move(breakpoints);
    return method().solve(recorder.model(f), d.t0, d.tf, rampExact(d.t0), options);
  }
};

// Before the point at the jump, every evaluation lies on the side the integration comes
// from (times below the jump going forward; at or above it going backward), except the
// one evaluation of the row at exactly the jump; after it, every evaluation lies on the
// other side. The row's evaluation at the jump sees the new value (slope 0 there).
TEST_P(BreakpointTest, AStepEndsExactlyAtTheJumpAndNoStepReachesAcrossIt) {
  for (const Direction& d : kDirections) {
    SCOPED_TRACE(d.name);
    Recorder recorder;
    const OdeResult r = run(recorder, d, {kJump});
    const std::vector<Recorder::Output> points = recorder.points();
    const auto atJump = std::find_if(points.begin(), points.end(),
                                     [](const Recorder::Output& p) { return p.t == kJump; });
    ASSERT_NE(atJump, points.end()) << "no step ends at the jump";
    const std::size_t split = atJump->evaluationsBefore;  // evaluations up to the row's
    const Recorder::Evaluation& row = recorder.evaluations[split - 1];
    EXPECT_EQ(row.t, kJump);
    EXPECT_EQ(row.dydt[0], 0) << "the row shows the side that holds from the jump on";
    const bool forward = d.tf > d.t0;
    for (std::size_t i = 0; i < recorder.evaluations.size(); ++i) {
      if (i == split - 1) continue;
      const double t = recorder.evaluations[i].t;
      const bool before = i < split - 1;
      const bool below = t < kJump;
      EXPECT_EQ(below, before == forward) << "evaluation " << i << " at t = " << t;
    }
    // Going forward the row's evaluation is also the next step's first stage: it is not
    // repeated (an implicit method's Jacobian evaluates at the jump too, at other states).
    // Going backward the next step starts from the slope just below the jump.
    ASSERT_LT(split, recorder.evaluations.size());
    if (forward) {
      const Vector& atRow = row.y;
      for (std::size_t i = split; i < recorder.evaluations.size(); ++i) {
        const Recorder::Evaluation& e = recorder.evaluations[i];
        EXPECT_FALSE(e.t == kJump && testing::sameBits(e.y, atRow))
            << "evaluation " << i << " repeats the row's";
      }
    } else {
      EXPECT_EQ(recorder.evaluations[split].t, std::nextafter(kJump, 0.0));
    }
  }
}

// The ramp alone, y' = 1 before the jump and 0 from it on, is linear on each side, which
// every method integrates exactly, so with the jump respected only round-off remains: at
// most 22 additions of numbers up to 3.3, below 22 * 3.3 * 1.1e-16 < 1e-14. Its error
// estimate is 0, so the step grows from the first one to MaxStep = 1 as fast as the method
// allows: the pairs from 0.8 RelTol^(1/p) / 1000 going forward (the slope is 1, the weight
// the threshold 1e-3) fivefold per step, in at most 7 steps; ode113 from
// 0.25 sqrt(RelTol / 1000) = 2.5e-4 by doubling, in 12. Then one step per unit of the span
// and one for the jump: at most 18 (22) steps, none failed. Without the breakpoint the
// step across the jump commits an error of the size of that step's fraction beyond it, far
// above round-off (at least 4e-3 for the pairs, 2e-4 for ode113 here).
TEST_P(BreakpointTest, WithTheJumpKnownARampIsExactInFewSteps) {
  const auto rampAlone = [](double t, const Vector&, Vector& dydt) { dydt[0] = t < kJump ? 1 : 0; };
  for (const Direction& d : kDirections) {
    SCOPED_TRACE(d.name);
    OdeOptions options;
    options.refine = d.refine;
    options.breakpoints = {kJump};
    const Vector y0 = rampExact(d.t0).head(1);
    const double exact = rampExact(d.tf)[0];
    const OdeResult r = method().solve(rampAlone, d.t0, d.tf, y0, options);
    EXPECT_NEAR(r.row(r.rows() - 1)[0], exact, 1e-14);
    EXPECT_LE(r.stats.steps, method().method ? 18U : 22U);
    EXPECT_EQ(r.stats.failedSteps, 0U);

    options.breakpoints.clear();
    const OdeResult unaware = method().solve(rampAlone, d.t0, d.tf, y0, options);
    EXPECT_GT(std::abs(unaware.row(unaware.rows() - 1)[0] - exact), 1e-4);
  }
}

// Breakpoints come unsorted, repeated, outside the span, at its ends and closer together
// than the smallest step; only those strictly inside end steps, and two closer than the
// smallest step end one step (at the later: the step below them looks below the earlier,
// the step above starts after both). Slopes 1, 2, 0 with jumps at 3.3 and 7.7; the ramp
// stays exact in both directions (round-off as above, plus the 2 ulp between the close
// pair integrated with the slope below them).
TEST_P(BreakpointTest, UnsortedRepeatedAndOutlyingBreakpointsAreMerged) {
  constexpr double kSecond = 7.7;
  const auto twoJumps = [](double t, const Vector&, Vector& dydt) {
    dydt[0] = t < kJump ? 1 : t < kSecond ? 2 : 0;
  };
  const auto exact = [](double t) {
    Vector y(1);
    y << std::min(t, kJump) + 2 * std::clamp(t - kJump, 0.0, kSecond - kJump);
    return y;
  };
  const double nearFirst = kJump + 4 * std::numeric_limits<double>::epsilon();  // < 16 ulp
  for (const Direction& d : kDirections) {
    SCOPED_TRACE(d.name);
    OdeOptions options;
    options.refine = d.refine;
    options.breakpoints = {kSecond, kJump, nearFirst, -1, kJump, 20, 0, 10, kSecond};
    const OdeResult r = method().solve(twoJumps, d.t0, d.tf, exact(d.t0), options);
    std::size_t atFirst = 0, atSecond = 0;
    for (const double t : r.t) {
      if (t == kJump || t == nearFirst) ++atFirst;
      if (t == kSecond) ++atSecond;
    }
    EXPECT_EQ(atFirst, 1U);
    EXPECT_EQ(atSecond, 1U);
    EXPECT_EQ(r.stats.failedSteps, 0U);
    EXPECT_NEAR(r.row(r.rows() - 1)[0], exact(d.tf)[0], 1e-14);
  }
}

// A jump at the upper end of the span (its end going forward, its start going backward):
// the step next to it lies below it and evaluates just below it, so the ramp stays exact
// and no attempt fails; only the row at the jump sees the value from the jump on. Without
// the breakpoint that step takes the slope beyond the jump into its stages: in ode45 its
// sixth stage, at c = 1, carries weight 11/84 (a wrong result); in ode23 only the error
// estimate sees it (failed attempts).
TEST_P(BreakpointTest, AJumpAtTheSpansUpperEndIsApproachedFromBelow) {
  const auto untilTen = [](double t, const Vector&, Vector& dydt) { dydt[0] = t < 10 ? 1 : 0; };
  for (const Direction& d : kDirections) {
    SCOPED_TRACE(d.name);
    Recorder recorder;
    OdeOptions options;
    options.refine = d.refine;
    options.outputFcn = recorder.output();
    options.breakpoints = {10};
    const Vector y0 = Vector::Constant(1, d.t0);  // y = t
    const OdeResult r = method().solve(recorder.model(untilTen), d.t0, d.tf, y0, options);
    EXPECT_NEAR(r.row(r.rows() - 1)[0], d.tf, 1e-14);
    EXPECT_EQ(r.stats.failedSteps, 0U);
    std::size_t atTen = 0;
    for (const Recorder::Evaluation& e : recorder.evaluations) {
      if (e.t == 10) {
        ++atTen;
        EXPECT_EQ(e.dydt[0], 0);
      } else {
        EXPECT_LT(e.t, 10);
      }
    }
    EXPECT_EQ(atTen, 1U) << "only the row at 10";

    options.breakpoints.clear();
    options.outputFcn = nullptr;
    const OdeResult unaware = method().solve(untilTen, d.t0, d.tf, y0, options);
    const double error = std::abs(unaware.row(unaware.rows() - 1)[0] - d.tf);
    EXPECT_TRUE(error > 1e-3 || unaware.stats.failedSteps > 0) << error;
  }
}

// Jumps within the smallest step of a span end, but not on it, are merged into that end.
// y' = 1 below the first jump b and 0 from it on, with MaxStep 1. At the upper end two
// clusters, b1 = 10 - hmin/2 and b2 = 10 + 3 hmin/4 (1.25 hmin apart, so not one cluster):
// the step next to the end must look below the lower of them. At the lower end one jump at
// 10 + hmin/2: the steps next to it must see the slope from the jump on, as with a jump at
// exactly 10. Both directions; the ramp is then exact to round-off, with no failed step.
TEST_P(BreakpointTest, JumpsWithinTheSmallestStepOfASpanEndAreMergedIntoIt) {
  const double hmin = minimumStep(10);
  struct Case {
    const char* name;
    double lower, upper;
    std::vector<double> jumps;
  };
  const Case cases[] = {
      {"two clusters at the upper end", 0, 10, {10 - hmin / 2, 10 + 3 * hmin / 4}},
      {"one jump just above the lower end", 10, 20, {10 + hmin / 2}},
  };
  for (const Case& c : cases) {
    const double b = c.jumps.front();
    const auto untilB = [b](double t, const Vector&, Vector& dydt) { dydt[0] = t < b ? 1 : 0; };
    const auto exact = [b](double t) { return Vector::Constant(1, std::min(t, b)); };
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (forward ? ", forward" : ", backward"));
      const double t0 = forward ? c.lower : c.upper;
      const double tf = forward ? c.upper : c.lower;
      OdeOptions options;
      options.maxStep = 1;
      options.refine = 1;
      options.breakpoints = c.jumps;
      const OdeResult r = method().solve(untilB, t0, tf, exact(t0), options);
      EXPECT_NEAR(r.row(r.rows() - 1)[0], exact(tf)[0], 1e-13);
      EXPECT_EQ(r.stats.failedSteps, 0U);
      EXPECT_LE(r.stats.steps, method().method ? 18U : 22U);  // as for the ramp above
    }
  }
}

// After a step cut short to land on a jump, a one-step method whose landing step had an
// error far below the tolerance goes on with the step size it had planned before the cut,
// so pairs of jumps close together cost at most two steps each (the landing step and the
// short one between the two), not a regrowth from the short step (about six more at
// fivefold growth per step from a step 1e-6 long; 7.7 per pair here before). The model does
// not change at these jumps, so the same problem without them is the measure.
TEST_P(BreakpointTest, PairsOfCloseJumpsCostAboutTwoStepsEach) {
  // ode113 and ode23t start afresh at a jump (their history straddles it).
  if (method().order == 0 || std::string(method().name) == "ode23t") {
    GTEST_SKIP() << "a method with a history starts afresh at a jump";
  }
  const auto oscillator = [](double, const Vector& y, Vector& dydt) {
    dydt[0] = y[1];
    dydt[1] = -y[0];
  };
  Vector y0(2);
  y0 << 1, 0;
  OdeOptions options;
  options.relTol = 1e-6;
  options.absTol = 1e-9;
  const OdeResult plain = method().solve(oscillator, 0, 20, y0, options);
  constexpr int kPairs = 10;
  for (int k = 0; k < kPairs; ++k) {
    options.breakpoints.push_back(2 * k + 0.7);
    options.breakpoints.push_back(2 * k + 0.7 + 1e-6);
  }
  const OdeResult paired = method().solve(oscillator, 0, 20, y0, options);
  EXPECT_LE(paired.stats.steps, plain.stats.steps + 2 * kPairs)
      << "without jumps " << plain.stats.steps;
  // As accurate as without the jumps (the order-2 method's own error there is 2e-4).
  const double plainError = std::abs(plain.row(plain.rows() - 1)[0] - std::cos(20.0));
  EXPECT_NEAR(paired.row(paired.rows() - 1)[0], std::cos(20.0), std::max(1e-4, 1.5 * plainError));
}

INSTANTIATE_TEST_SUITE_P(Integrators, BreakpointTest,
                         ::testing::ValuesIn(testing::kIntegratorCases), testing::methodName);

}  // namespace
}  // namespace zelquin::ode
