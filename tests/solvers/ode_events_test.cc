// Events: the zero crossings of functions of (t, y), located on each step's continuous
// extension. The crossing times of a harmonic oscillator against the exact ones, for every
// integrator to the accuracy of its solution; the directions; a crossing at a jump of the
// model, at exactly the jump; several crossings in one step, in the order of time; a zero
// at a look counted once; and the integration itself left exactly as it is without events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "problems/stepped_oscillator.h"
#include "solvers/ode_messages.h"
#include "solvers/ode_recorder.h"
#include "solvers/ode_test_support.h"

namespace zelquin::ode {
namespace {

using testing::MethodCase;
using testing::Recorder;
using testing::sameBits;

constexpr double kPi = 3.141592653589793;

// y1' = y2, y2' = -y1 from (0, 1): y1 = sin t, y2 = cos t.
void harmonic(double, const Vector& y, Vector& dydt) {
  dydt[0] = y[1];
  dydt[1] = -y[0];
}

Vector harmonicStart() {
  Vector y(2);
  y << 0, 1;
  return y;
}

Event onComponent(Eigen::Index k, EventDirection direction = EventDirection::kEither) {
  return {[k](double, const Vector& y) { return y[k]; }, direction};
}

// The largest |t - k pi| over the crossings, each at its nearest multiple of pi (y1 = sin t
// crosses 0 there), and the check that the k are 1, 2, 3, ... in order.
double worstOffMultiplesOfPi(const std::vector<EventHit>& hits, double offset = 0) {
  double worst = 0;
  for (std::size_t j = 0; j < hits.size(); ++j) {
    const double k = std::round((hits[j].t - offset) / kPi);
    EXPECT_EQ(k, double(j + 1)) << "crossing " << j << " at t = " << hits[j].t;
    worst = std::max(worst, std::abs(hits[j].t - offset - k * kPi));
  }
  return worst;
}

// With ode45 at RelTol 1e-12 the solution is good to about 2e-12 over [0, 20], so the
// six crossings of sin t (at pi, ..., 6 pi) and of cos t (at pi/2 + k pi) come out far
// inside 1e-10, alternating falling and rising, each with the state on the extension.
TEST(EventTest, Ode45AtRelTol1e12LocatesTheOscillatorsCrossingsTo1e10) {
  OdeOptions options;
  options.relTol = 1e-12;
  options.absTol = 1e-14;
  options.events = {onComponent(0), onComponent(1)};
  const OdeResult r = ode45(harmonic, 0, 20, harmonicStart(), options);
  std::vector<EventHit> ofSine, ofCosine;
  for (const EventHit& hit : r.events) (hit.index == 0 ? ofSine : ofCosine).push_back(hit);
  ASSERT_EQ(ofSine.size(), 6U);
  ASSERT_EQ(ofCosine.size(), 6U);
  EXPECT_LT(worstOffMultiplesOfPi(ofSine), 1e-10);
  EXPECT_LT(worstOffMultiplesOfPi(ofCosine, -kPi / 2), 1e-10);
  for (std::size_t j = 0; j < 6; ++j) {
    // sin t falls through pi and rises through 2 pi, cos t through pi/2 and 3 pi/2.
    EXPECT_EQ(ofSine[j].rising, j % 2 == 1);
    EXPECT_EQ(ofCosine[j].rising, j % 2 == 1);
    EXPECT_NEAR(ofSine[j].y[1], j % 2 == 0 ? -1 : 1, 1e-10);
  }
  for (std::size_t j = 1; j < r.events.size(); ++j) {
    EXPECT_LT(r.events[j - 1].t, r.events[j].t) << "in the order of time";
  }
}

class EventMethodTest : public ::testing::TestWithParam<const MethodCase*> {
 protected:
  const MethodCase& method() const { return *GetParam(); }
};

// Where y1 = sin t crosses 0 its slope is +-1, so a crossing found on the continuous
// extension is off by as much as the solution is off there. The delivered points (Refine
// 4: four per step) sample that error; the crossings may not be off by more than twice the
// largest error seen there, at two tolerances. A location cruder than the extension (a
// chord between the looks, a search stopped early) is off by far more at 1e-8.
TEST_P(EventMethodTest, CrossingsAreAsAccurateAsTheSolution) {
  for (const double tol : {1e-5, 1e-8}) {
    SCOPED_TRACE(tol);
    OdeOptions options;
    options.relTol = tol;
    options.absTol = tol;
    options.refine = 4;
    options.events = {onComponent(0)};
    const OdeResult r = method().solve(harmonic, 0, 20, harmonicStart(), options);
    double solutionError = 0;
    for (std::size_t k = 0; k < r.rows(); ++k) {
      solutionError = std::max(solutionError, std::abs(r.row(k)[0] - std::sin(r.t[k])));
    }
    ASSERT_EQ(r.events.size(), 6U);
    EXPECT_LE(worstOffMultiplesOfPi(r.events), 2 * solutionError);
  }
}

// Rising and falling crossings are told apart in time, also going backward (from 20 to
// 0.5): sin t falls through odd multiples of pi and rises through even ones.
TEST_P(EventMethodTest, DirectionsSelectTheCrossings) {
  for (const auto& [t0, tf] : {std::pair{0.0, 20.0}, std::pair{20.0, 0.5}}) {
    SCOPED_TRACE(t0);
    OdeOptions options;
    options.relTol = 1e-8;
    options.absTol = 1e-10;
    options.events = {onComponent(0, EventDirection::kRising),
                      onComponent(0, EventDirection::kFalling), onComponent(0)};
    Vector y0(2);
    y0 << std::sin(t0), std::cos(t0);
    const OdeResult r = method().solve(harmonic, t0, tf, y0, options);
    std::vector<double> rising, falling, either;
    for (const EventHit& hit : r.events) {
      const double k = std::round(hit.t / kPi);
      EXPECT_NEAR(hit.t, k * kPi, 1e-4);
      EXPECT_EQ(hit.rising, std::fmod(k, 2) == 0) << "t = " << hit.t;
      (hit.index == 0 ? rising : hit.index == 1 ? falling : either).push_back(k);
    }
    const bool forward = tf > t0;
    const std::vector<double> evens =
        forward ? std::vector<double>{2, 4, 6} : std::vector<double>{6, 4, 2};
    const std::vector<double> odds =
        forward ? std::vector<double>{1, 3, 5} : std::vector<double>{5, 3, 1};
    const std::vector<double> all =
        forward ? std::vector<double>{1, 2, 3, 4, 5, 6} : std::vector<double>{6, 5, 4, 3, 2, 1};
    EXPECT_EQ(rising, evens);
    EXPECT_EQ(falling, odds);
    EXPECT_EQ(either, all);
  }
}

// The oscillator forced by a step at 3.3, with g = y2' = -y1 + (0 before the jump, 1 from
// it on): with y1(3.3) = 0.5, g jumps from -0.5 to +0.5 there. That rising crossing is at
// exactly 3.3, with the state of the point delivered there, in both directions; the smooth
// crossings (at pi/2 before the jump, where tan(t - 3.3) = -c/d after it) are found too.
TEST_P(EventMethodTest, ASignChangeAcrossAJumpIsAtTheJump) {
  constexpr double kJump = 3.3;
  const problems::SteppedOscillator problem{kJump, 0.5 / std::cos(kJump), 0};
  const Vector atJump = problem.exact(kJump);
  ASSERT_NEAR(atJump[0], 0.5, 1e-15);
  // The smooth crossings: g = -(c cos s + d sin s) with s = t - 3.3 after the jump.
  const double c = atJump[0] - 1;
  const double d = atJump[1];
  std::vector<double> expected = {kPi / 2, kJump};
  for (double s = std::atan(-c / d); kJump + s <= 10; s += kPi) {
    if (s > 0) expected.push_back(kJump + s);
  }
  const Event slope{[&problem](double t, const Vector& y) {
                      Vector dydt(2);
                      problem.rhs(t, y, dydt);
                      return dydt[1];
                    },
                    EventDirection::kEither};
  for (const auto& [t0, tf] : {std::pair{0.0, 10.0}, std::pair{10.0, 0.0}}) {
    SCOPED_TRACE(t0);
    OdeOptions options;
    options.relTol = 1e-8;
    options.absTol = 1e-10;
    options.breakpoints = {kJump};
    options.events = {slope};
    const RightHandSide f = [&problem](double t, const Vector& y, Vector& dydt) {
      problem.rhs(t, y, dydt);
    };
    const OdeResult r = method().solve(f, t0, tf, problem.exact(t0), options);
    std::vector<double> times;
    for (const EventHit& hit : r.events) times.push_back(hit.t);
    std::vector<double> want = expected;
    if (tf < t0) std::reverse(want.begin(), want.end());
    ASSERT_EQ(times.size(), want.size());
    for (std::size_t j = 0; j < want.size(); ++j) {
      if (want[j] == kJump) {
        EXPECT_EQ(times[j], kJump);
        EXPECT_TRUE(r.events[j].rising);
        const auto row = std::find(r.t.begin(), r.t.end(), kJump);
        ASSERT_NE(row, r.t.end());
        EXPECT_TRUE(sameBits(r.events[j].y, r.row(std::size_t(row - r.t.begin()))));
      } else {
        EXPECT_NEAR(times[j], want[j], 1e-5);
      }
    }
  }
}

// y' = 1 from 0 to 1 (y = t, integrated exactly up to round-off), MaxStep 1: the steps grow
// from a small first one. Within the last step [a, b], as a run without events shows it:
// four functions y - c each crossing once, given out of order, and sin(20 (y - a) / (b - a)
// + 0.3) (held at its value at a before), crossing six times, each between two of the
// step's twenty looks (Refine 20). All
// come in the order of time, each at y = its crossing to round-off.
TEST_P(EventMethodTest, ManyCrossingsInOneStepComeInTheOrderOfTime) {
  const RightHandSide ramp = [](double, const Vector&, Vector& dydt) { dydt[0] = 1; };
  OdeOptions options;
  options.maxStep = 1;
  options.refine = 20;
  const OdeResult plain = method().solve(ramp, 0, 1, Vector::Zero(1), options);
  ASSERT_GE(plain.rows(), 41U);
  const double a = plain.t[plain.rows() - 21];  // the last step's start
  const double length = 1 - a;
  const auto level = [](double c) {
    return Event{[c](double, const Vector& y) { return y[0] - c; }, EventDirection::kEither};
  };
  std::vector<std::pair<double, std::size_t>> expected;
  for (const double fraction : {0.9, 0.3, 0.7, 0.5}) {
    options.events.push_back(level(a + fraction * length));
    expected.push_back({a + fraction * length, expected.size()});
  }
  options.events.push_back({[a, length](double, const Vector& y) {
    return std::sin(20 * std::max(y[0] - a, 0.0) / length + 0.3);
  }});
  for (int k = 1; k <= 6; ++k) expected.push_back({a + length * (k * kPi - 0.3) / 20, 4});
  std::sort(expected.begin(), expected.end());

  const OdeResult r = method().solve(ramp, 0, 1, Vector::Zero(1), options);
  ASSERT_EQ(r.events.size(), expected.size());
  for (std::size_t j = 0; j < expected.size(); ++j) {
    EXPECT_NEAR(r.events[j].t, expected[j].first, 1e-14);
    EXPECT_EQ(r.events[j].index, expected[j].second);
    EXPECT_NEAR(r.events[j].y[0], expected[j].first, 1e-14);
  }
}

// A function that is exactly 0 at a step end (the same integration without events gives
// the state there, y1 - that value) crosses there once, at exactly that time; |y1 - value|,
// 0 there and positive around it, never crosses.
TEST_P(EventMethodTest, AZeroAtAStepEndIsOneCrossing) {
  OdeOptions options;
  options.relTol = 1e-6;
  options.absTol = 1e-8;
  const OdeResult plain = method().solve(harmonic, 0, 10, harmonicStart(), options);
  ASSERT_GT(plain.rows(), 6U);
  const double tk = plain.t[5];
  const double value = plain.row(5)[0];
  options.events = {{[value](double, const Vector& y) { return y[0] - value; }},
                    {[value](double, const Vector& y) { return std::abs(y[0] - value); }}};
  const OdeResult r = method().solve(harmonic, 0, 10, harmonicStart(), options);
  std::size_t atTk = 0;
  for (const EventHit& hit : r.events) {
    EXPECT_EQ(hit.index, 0U) << "the touching function crossed at t = " << hit.t;
    if (std::abs(hit.t - tk) < 0.1) {
      ++atTk;
      EXPECT_EQ(hit.t, tk);
    }
  }
  EXPECT_EQ(atTk, 1U);
}

// The integration with events is the integration without them, bit for bit: every
// evaluation of f (time, state, value), every delivered point, every count but the event
// functions' own. Forward and backward, Refine 3, across two jumps, with functions that
// cross often, at the jumps and not at all; also when the output function stops the run
// inside a step, where the crossings end at the last point delivered.
TEST_P(EventMethodTest, EventsChangeNothingOfTheIntegration) {
  const problems::SteppedOscillator problem{3.3, 0.5 / std::cos(3.3), 0};
  const RightHandSide f = [&problem](double t, const Vector& y, Vector& dydt) {
    problem.rhs(t, y, dydt);
  };
  const std::vector<Event> events = {
      onComponent(0),
      onComponent(1, EventDirection::kFalling),
      {[&problem](double t, const Vector& y) {
        Vector dydt(2);
        problem.rhs(t, y, dydt);
        return dydt[1];
      }},
      {[](double, const Vector&) { return 1.0; }},
      {[](double t, const Vector& y) { return std::sin(7 * t) + 0.1 * y[0]; }},
  };
  for (const auto& [t0, tf, stopAt] :
       {std::tuple{0.0, 12.0, 0}, std::tuple{12.0, 0.0, 0}, std::tuple{0.0, 12.0, 150}}) {
    SCOPED_TRACE(std::to_string(t0) + " to " + std::to_string(tf));
    Recorder plain, withEvents;
    OdeOptions options;
    options.relTol = 1e-6;
    options.absTol = 1e-8;
    options.refine = 3;
    options.breakpoints = {3.3, 7.1};
    options.outputFcn = plain.output(std::size_t(stopAt));
    const OdeResult a = method().solve(plain.model(f), t0, tf, problem.exact(t0), options);
    options.outputFcn = withEvents.output(std::size_t(stopAt));
    options.events = events;
    const OdeResult b = method().solve(withEvents.model(f), t0, tf, problem.exact(t0), options);

    EXPECT_GT(b.events.size(), stopAt == 0 ? 20U : 0U);
    EXPECT_GT(b.stats.eventEvaluations, 0U);
    EXPECT_EQ(a.stats.eventEvaluations, 0U);
    EXPECT_TRUE(a.events.empty());
    ASSERT_EQ(plain.evaluations.size(), withEvents.evaluations.size());
    for (std::size_t k = 0; k < plain.evaluations.size(); ++k) {
      const Recorder::Evaluation& x = plain.evaluations[k];
      const Recorder::Evaluation& y = withEvents.evaluations[k];
      ASSERT_TRUE(x.t == y.t && sameBits(x.y, y.y) && sameBits(x.dydt, y.dydt)) << k;
    }
    ASSERT_EQ(plain.outputs.size(), withEvents.outputs.size());
    for (std::size_t k = 0; k < plain.outputs.size(); ++k) {
      const Recorder::Output& x = plain.outputs[k];
      const Recorder::Output& y = withEvents.outputs[k];
      ASSERT_TRUE(x.t == y.t && sameBits(x.y, y.y) && x.flag == y.flag &&
                  x.evaluationsBefore == y.evaluationsBefore)
          << k;
    }
    EXPECT_EQ(a.t, b.t);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.last, b.last);
    EXPECT_EQ(a.points, b.points);
    OdeStats counts = b.stats;
    counts.eventEvaluations = 0;
    EXPECT_EQ(std::memcmp(&counts, &a.stats, sizeof counts), 0);
    // Nothing beyond the last point delivered.
    const double reached = plain.outputs.back().t;
    for (const EventHit& hit : b.events) {
      EXPECT_LE((tf > t0 ? 1 : -1) * (hit.t - reached), 0) << hit.t;
    }
  }
}

// NaN has no sign: an event function that gives it ends the call, naming it and the time.
TEST_P(EventMethodTest, AnEventFunctionThatIsNotANumberFails) {
  OdeOptions options;
  options.events = {onComponent(0), {[](double t, const Vector&) {
                      return t > 1 ? std::numeric_limits<double>::quiet_NaN() : 1.0;
                    }}};
  try {
    method().solve(harmonic, 0, 10, harmonicStart(), options);
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    const std::string& text = failure.message();
    EXPECT_EQ(text.rfind("The event function 2 is not a number at time t = ", 0), 0U) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Integrators, EventMethodTest,
                         ::testing::ValuesIn(testing::kIntegratorCases), testing::methodName);

}  // namespace
}  // namespace zelquin::ode
