// The watch for a pole between delivered points: the parameters of the step it judges, its
// message, and a span's first point that starts afresh.
#include "engine/pole_watch.h"

#include <gtest/gtest.h>

#include <vector>

#include "model/model_test_support.h"

namespace zelquin {
namespace {

using testing::failureOf;
using testing::vectorOf;

// Parameters whose removal of state 1 has its pole at y(1) = -K (P(5) = 1, P(6) = K).
std::vector<double> withPoleOfState1At(double K) {
  std::vector<double> P(34, 1.0);
  P[5] = K;
  return P;
}

Vector withState1(double y1) { return vectorOf({y1, 1, 1, 1, 1, 1, 1, 1, 1}); }

TEST(PoleWatchTest, AStepIsJudgedWithTheParametersOfItsLowerEnd) {
  // A jump at t = 1 moves the pole of state 1 from -2 to -1.35. Between -1.5 and -1.2 there
  // is a pole under the parameters from 1 on, none under those before.
  const std::vector<double> before = withPoleOfState1At(2);
  const std::vector<double> after = withPoleOfState1At(1.35);

  // Forward, the step [0, 1] ends at the jump, where the point shows the parameters from
  // the jump on; the step held those before it.
  PoleWatch forward;
  forward.start(0, withState1(-1.5), before);
  EXPECT_EQ(failureOf([&] { forward.next(1, withState1(-1.2), after); }), "(no failure)");

  // Backward, the step from 1 down to 0 held the parameters before the jump too, though
  // the point at 1 shows those from it on.
  PoleWatch backward;
  backward.start(1, withState1(-1.2), after);
  EXPECT_EQ(failureOf([&] { backward.next(0, withState1(-1.5), before); }), "(no failure)");

  // The step from 2 down to 1 held those from the jump on, as the point at 1 shows them.
  backward.start(2, withState1(-1.0), after);
  EXPECT_EQ(failureOf([&] { backward.next(1, withState1(-1.5), after); }),
            "The solution passes a pole of the model between t = 2 and t = 1: the denominator "
            "of P(5)*y(1)/(P(6) + y(1)), a term of the derivative of state 1, goes from 0.35 to "
            "-0.15, so that derivative is not finite in between, and the model has no solution "
            "past it.");

  // A span's first point starts afresh: a state perturbation between spans may put the
  // state on the other side of a pole.
  PoleWatch spans;
  spans.start(0, withState1(1), before);
  spans.next(1, withState1(0.5), before);
  spans.start(1, withState1(-3), before);
  EXPECT_EQ(failureOf([&] { spans.next(2, withState1(-4), before); }), "(no failure)");
}

TEST(PoleWatchTest, TimesThatPrintAlikeAreNamedOnce) {
  PoleWatch watch;
  const double t = 19.2599864488733;
  watch.start(t, withState1(-0.9), withPoleOfState1At(1));
  EXPECT_EQ(failureOf([&] {
              watch.next(t + 3e-14, withState1(-1.1), withPoleOfState1At(1));
            }).rfind("The solution passes a pole of the model at t = 19.2599864488733: ", 0),
            0U);
}

}  // namespace
}  // namespace zelquin
