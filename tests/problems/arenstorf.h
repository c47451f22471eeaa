// The Arenstorf orbit of the restricted three-body problem: periodic with period kPeriod,
// so y(kPeriod) = y(0). Hairer, Norsett & Wanner, Solving ODEs I, 2nd ed. (1993), II.0.
#pragma once

#include <cmath>

#include "platform/types.h"

namespace zelquin::problems {

struct Arenstorf {
  static constexpr double kMu = 0.012277471;
  static constexpr double kPeriod = 17.0652165601579625588917206249;

  static void rhs(double /*t*/, const Vector& y, Vector& dydt) {
    const double mu1 = 1 - kMu;
    const double d1 = std::pow((y[0] + kMu) * (y[0] + kMu) + y[1] * y[1], 1.5);
    const double d2 = std::pow((y[0] - mu1) * (y[0] - mu1) + y[1] * y[1], 1.5);
    dydt[0] = y[2];
    dydt[1] = y[3];
    dydt[2] = y[0] + 2 * y[3] - mu1 * (y[0] + kMu) / d1 - kMu * (y[0] - mu1) / d2;
    dydt[3] = y[1] - 2 * y[2] - mu1 * y[1] / d1 - kMu * y[1] / d2;
  }
  static Vector initial() {
    Vector y(4);
    y << 0.994, 0, 0, -2.00158510637908252240537862224;
    return y;
  }
};

}  // namespace zelquin::problems
