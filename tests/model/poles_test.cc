// The poles of the model: which terms have one between two states, and that the derivative
// the equations give does grow without bound there.
#include "model/poles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "model/equations.h"
#include "model/model_test_support.h"

namespace zelquin {
namespace {

using testing::stateWithLight;
using testing::vectorOf;

const std::vector<double> kSetA = {
    0.5615, 0.1141, 0.1289, 1.001, 0.669,  3.66,  2.354, 2.14,   0.1779, 0.452,  1.338, 5.436,
    3.54,   3.97,   0.1773, 3.486, 0.4745, 1.083, 1.531, 0.5389, 2.953,  0.3138, 2.33,  5.09,
    0.2151, 1.344,  1.748,  8.548, 1.536,  0.0,   0.0,   0.0,    0.0,    0.3474};
const std::vector<double> kState = {0.377947,   0.830268, 4.56396, 2.62392e-05, 2.22563e-05,
                                    4.3156e-07, 11.8055,  0.0,     0.0};

struct Case {
  const char* what;
  std::vector<double> P;
  std::vector<double> from, to;
  std::size_t state;  // 0: no pole between them
  std::string term;
};

// `base` with entry k (1-based) set to `value`.
std::vector<double> with(std::vector<double> base, std::size_t k, double value) {
  base[k - 1] = value;
  return base;
}

std::vector<Case> cases() {
  const double P6 = kSetA[5];
  const double P3 = kSetA[2];
  const double P15 = kSetA[14];
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string removal1 = "P(5)*y(1)/(P(6) + y(1))";
  return {
      {"state 1 across -P(6)", kSetA, with(kState, 1, -P6 + 1e-6), with(kState, 1, -P6 - 1e-6), 1,
       removal1},
      {"and back", kSetA, with(kState, 1, -P6 - 1e-6), with(kState, 1, -P6 + 1e-6), 1, removal1},
      {"far across", kSetA, kState, with(kState, 1, -10), 1, removal1},
      {"state 5 across -P(23)", kSetA, with(kState, 5, -2.33 + 1e-7), with(kState, 5, -2.4), 5,
       "P(22)*y(5)/(P(23) + y(5))"},
      {"state 9 across -P(18), with the constants of state 4", kSetA, with(kState, 9, -1),
       with(kState, 9, -1.1), 9, "P(17)*y(9)/(P(18) + y(9))"},
      {"two poles: the first in the order of the equations", kSetA,
       with(with(kState, 1, -P6 + 1e-6), 7, -8.5), with(with(kState, 1, -P6 - 1e-6), 7, -8.6), 1,
       removal1},
      {"on one side, near the pole", kSetA, with(kState, 1, -P6 + 1e-6),
       with(kState, 1, -P6 + 1e-9), 0, ""},
      {"on the other side", kSetA, with(kState, 1, -4), with(kState, 1, -5), 0, ""},
      {"a removal of rate 0 is no pole", with(kSetA, 5, 0), with(kState, 1, -P6 + 1e-6),
       with(kState, 1, -P6 - 1e-6), 0, ""},
      {"with K = 0 the term is the constant V (0/0 only at 0)", with(kSetA, 6, 0),
       with(kState, 1, 1e-3), with(kState, 1, -1e-3), 0, ""},
      {"a state that is not a number shows no sign", kSetA, with(kState, 1, nan),
       with(kState, 1, -10), 0, ""},
      {"a Hill term of a whole exponent", with(kSetA, 4, 1), with(kState, 6, -P3 + 1e-6),
       with(kState, 6, -P3 - 1e-6), 1, "P(2)*y(6)^P(4)/(P(3)^P(4) + y(6)^P(4))"},
      {"of a fractional one a level below 0 counts as 0", kSetA, with(kState, 6, -P3 + 1e-6),
       with(kState, 6, -P3 - 1e-6), 0, ""},
      {"of an even one the denominator stays positive", with(kSetA, 4, 2),
       with(kState, 6, -P3 + 1e-6), with(kState, 6, -P3 - 1e-6), 0, ""},
      {"production of state 4, odd exponent", with(kSetA, 16, 3), with(kState, 3, -P15 + 1e-6),
       with(kState, 3, -P15 - 1e-6), 4, "P(14)*P(15)^P(16)/(P(15)^P(16) + y(3)^P(16))"},
      {"a production of rate 0 is no pole", with(with(kSetA, 16, 3), 14, 0),
       with(kState, 3, -P15 + 1e-6), with(kState, 3, -P15 - 1e-6), 0, ""},
  };
}

// The largest |dydt(state)| found by bisection towards a change of sign of dydt(state) on
// the segment between the two states, or nothing when its signs at the ends are the same
// (a pole and a zero between them).
std::optional<double> largestDerivativeTowardsThePole(const std::vector<double>& P,
                                                      const Vector& from, const Vector& to,
                                                      std::size_t state) {
  RunState run = stateWithLight(P, 1);
  Model model(run);
  const auto derivative = [&](double s) {
    const Vector y = from + s * (to - from);
    Vector dydt;
    equations(model, 0, y, dydt);
    return dydt[Eigen::Index(state - 1)];
  };
  double low = 0;
  double high = 1;
  double largest = 0;
  const bool lowPositive = derivative(low) > 0;
  if ((derivative(high) > 0) == lowPositive) return std::nullopt;
  for (int k = 0; k < 60; ++k) {
    const double middle = 0.5 * (low + high);
    const double value = derivative(middle);
    largest = std::max(largest, std::abs(value));
    ((value > 0) == lowPositive ? low : high) = middle;
  }
  return largest;
}

TEST(PolesTest, APoleLiesBetweenTwoStatesWhereADenominatorChangesSign) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    const Vector from = vectorOf(c.from);
    const Vector to = vectorOf(c.to);
    const std::optional<PoleCrossing> pole = poleBetween(c.P, from, to);
    ASSERT_EQ(pole.has_value(), c.state != 0);
    if (!pole) continue;
    EXPECT_EQ(pole->state, c.state);
    EXPECT_EQ(pole->term, c.term);
    EXPECT_TRUE((pole->before > 0 && pole->after < 0) || (pole->before < 0 && pole->after > 0));
    // The equations' own derivative of that state grows without bound towards the point
    // between two close states where it changes sign: a pole, not a zero.
    if (const std::optional<double> largest =
            largestDerivativeTowardsThePole(c.P, from, to, c.state)) {
      EXPECT_GT(*largest, 1e9);
    }
  }
}

}  // namespace
}  // namespace zelquin
