// Brent's method on brackets of either orientation: smooth zeros to within two units in the
// last place of the bracket's larger end, on the side of the second end's sign; an exact
// zero met on the way; a jump of the sign found at the jump; and the bisections that keep
// the count of evaluations small where interpolation goes astray.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "solvers/brent_zero.h"

namespace zelquin::ode {
namespace {

struct ZeroCase {
  const char* name;
  std::function<double(double)> g;
  double x0, x1;
  double zero;              // where g changes sign
  std::size_t evaluations;  // at most
};

// A bracket of width about 1 halves 53 times down to two units in the last place. Where the
// interpolation goes astray (a jump, a triple zero) the bisections hold the count to at most
// four evaluations per halving; a simple zero takes a handful.
constexpr std::size_t kHalvings = 53;

const ZeroCase kCases[] = {
    {"cube root of 2", [](double x) { return x * x * x - 2; }, 0, 2, std::cbrt(2.0), 12},
    {"cube root of 2, bracket reversed", [](double x) { return x * x * x - 2; }, 2, 0,
     std::cbrt(2.0), 12},
    {"falling through pi", [](double x) { return std::sin(x); }, 3, 3.3, 3.141592653589793, 8},
    {"a steep front", [](double x) { return std::tanh(200 * (x - 0.3)); }, 0, 1, 0.3, 40},
    {"a zero near 0 in [-1, 1]", [](double x) { return x - 1e-20; }, -1, 1, 1e-20, 4},
    {"a sign that jumps at 0.7", [](double x) { return x < 0.7 ? -1.0 : 1.0; }, 0, 1, 0.7,
     4 * kHalvings},
    {"a jump, bracket reversed", [](double x) { return x < 0.7 ? 1.0 : -1.0; }, 1, 0, 0.7,
     4 * kHalvings},
    {"large times", [](double x) { return x - 1000.123456789; }, 1000, 1001, 1000.123456789, 4},
    {"a triple zero", [](double x) { return (x - 0.5) * (x - 0.5) * (x - 0.5); }, 0, 1.3, 0.5,
     4 * kHalvings},
};

TEST(BrentZeroTest, FindsTheSignChangeToTwoUnitsInTheLastPlace) {
  for (const ZeroCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::size_t count = 0;
    const auto counted = [&](double x) {
      ++count;
      return c.g(x);
    };
    const double g0 = c.g(c.x0);
    const double g1 = c.g(c.x1);
    const double x = brentZero(counted, c.x0, g0, c.x1, g1);
    const double within = 2 * unitInLastPlace(std::max(std::abs(c.x0), std::abs(c.x1)));
    EXPECT_LE(std::abs(x - c.zero), within) << "x = " << x;
    const double gx = c.g(x);
    EXPECT_TRUE(gx == 0 || (gx > 0) == (g1 > 0)) << "g(x) = " << gx << " is on the old side";
    EXPECT_LE(count, c.evaluations);
  }
}

// The secant through 0 and 1 of g = x - 0.5 lands on 0.5 exactly: that zero is the result.
TEST(BrentZeroTest, AnExactZeroOnTheWayIsTheResult) {
  std::size_t count = 0;
  const double x = brentZero(
      [&](double at) {
        ++count;
        return at - 0.5;
      },
      0, -0.5, 1, 0.5);
  EXPECT_EQ(x, 0.5);
  EXPECT_EQ(count, 1U);
}

}  // namespace
}  // namespace zelquin::ode
