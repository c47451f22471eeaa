// Grouping jump times into clusters, placing them in a span, and the one-sided times a step
// between two jumps evaluates at.
#include "solvers/jumps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace zelquin::ode {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Sixteen units in the last place of |t|: the gap to the next double above |t|, from zero
// and the subnormals through the powers of two (where the gap doubles) to the largest
// double, whose next is infinity; NaN and infinity give NaN.
TEST(JumpsTest, TheSmallestStepIsSixteenUnitsInTheLastPlace) {
  constexpr double kMax = std::numeric_limits<double>::max();
  const double times[] = {0,
                          -0.0,
                          std::numeric_limits<double>::denorm_min(),
                          1e-310,
                          2.2250738585072014e-308,
                          0.5,
                          1,
                          std::nextafter(1.0, 0.0),
                          2,
                          5,
                          -7,
                          24000,
                          1e300,
                          std::nextafter(kMax, 0.0),
                          kMax,
                          -kMax};
  for (const double t : times) {
    const double magnitude = std::abs(t);
    EXPECT_EQ(minimumStep(t), 16 * (std::nextafter(magnitude, kInf) - magnitude)) << t;
  }
  EXPECT_EQ(minimumStep(1), 16 * std::numeric_limits<double>::epsilon());
  EXPECT_EQ(minimumStep(kMax), kInf);
  EXPECT_TRUE(std::isnan(minimumStep(kInf)));
  EXPECT_TRUE(std::isnan(minimumStep(-kInf)));
  EXPECT_TRUE(std::isnan(minimumStep(std::nan(""))));
}

TEST(JumpsTest, ClustersJoinJumpsCloserThanTheSmallestStep) {
  const double h = minimumStep(5);
  const std::vector<JumpCluster> clusters =
      clusterJumps({7, 5 + h, 5, std::nan(""), kInf, 5 + 2 * h, 5 + 3.5 * h, -kInf, 7});
  ASSERT_EQ(clusters.size(), 3U);
  EXPECT_EQ(clusters[0].low, 5);
  EXPECT_EQ(clusters[0].high, 5 + 2 * h);  // a chain, each within the smallest step
  EXPECT_EQ(clusters[1].low, 5 + 3.5 * h);
  EXPECT_EQ(clusters[1].high, 5 + 3.5 * h);
  EXPECT_EQ(clusters[2].low, 7);
  EXPECT_EQ(clusters[2].high, 7);
}

TEST(JumpsTest, JumpsNearAnEndMergeIntoItAndTheRestLieInside) {
  // The span [10, 20]: the smallest step is 16 ulp of each end.
  const double lo = minimumStep(10);
  const double hi = minimumStep(20);
  struct Case {
    const char* name;
    std::vector<double> times;
    double atLower, atUpper;
    std::size_t inside;
  };
  const Case cases[] = {
      {"none", {}, -kInf, kInf, 0},
      {"outside", {9, 20 + 2 * hi, 30}, -kInf, kInf, 0},
      {"on the ends", {10, 20}, 10, 20, 0},
      {"just inside the ends", {10 + lo / 2, 20 - hi / 2}, 10 + lo / 2, 20 - hi / 2, 0},
      {"just outside the ends", {10 - lo / 2, 20 + hi / 2}, 10 - lo / 2, 20 + hi / 2, 0},
      // Two clusters near the upper end: the step next to it looks below the lower one.
      {"two clusters at the upper end", {20 - hi / 2, 20 + 3 * hi / 4}, -kInf, 20 - hi / 2, 0},
      {"two clusters at the lower end", {10 - 3 * lo / 4, 10 + lo / 2}, 10 + lo / 2, kInf, 0},
      {"inside", {12, 15, 15, 19.5}, -kInf, kInf, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SpanJumps jumps = jumpsInSpan(c.times, 10, 20);
    EXPECT_EQ(jumps.atLower, c.atLower);
    EXPECT_EQ(jumps.atUpper, c.atUpper);
    EXPECT_EQ(jumps.inside.size(), c.inside);
  }
}

TEST(JumpsTest, AStepSeesOnlyThePieceBetweenItsJumps) {
  const SpanJumps jumps = jumpsInSpan({3, 6}, 0, 10);
  ASSERT_EQ(jumps.inside.size(), 2U);
  const JumpSides middle = jumps.sides(1);
  EXPECT_EQ(middle.floor, 3);
  EXPECT_EQ(middle.ceiling, 6);
  EXPECT_EQ(middle.at(2), 3) << "below the floor: at the floor";
  EXPECT_EQ(middle.at(3), 3);
  EXPECT_EQ(middle.at(4.5), 4.5);
  EXPECT_EQ(middle.at(6), std::nextafter(6.0, 0.0)) << "at the ceiling: just below it";
  EXPECT_EQ(middle.at(7), std::nextafter(6.0, 0.0));
  EXPECT_EQ(jumps.sides(0).floor, -kInf);
  EXPECT_EQ(jumps.sides(2).ceiling, kInf);
  EXPECT_EQ(JumpSides{}.at(-1e300), -1e300);
}

}  // namespace
}  // namespace zelquin::ode
