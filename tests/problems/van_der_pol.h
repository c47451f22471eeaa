// The Van der Pol oscillator y1' = y2, y2' = mu (1 - y1^2) y2 - y1 (non-stiff for mu = 1),
// started at (2, 0); no closed form (references come from an independent solver). Stiff
// for mu = 1000: y(1000) = (-1.8636462548, 7.535430865e-4), y(3000) = (-1.5106069367,
// 1.178380001e-3); y1 changes sign near t = 807.1, 1614.3 and 2421.5 (SciPy, two tolerances).
#pragma once

#include "platform/types.h"

namespace zelquin::problems {

struct VanDerPol {
  double mu;

  void rhs(double /*t*/, const Vector& y, Vector& dydt) const {
    dydt[0] = y[1];
    dydt[1] = mu * (1 - y[0] * y[0]) * y[1] - y[0];
  }
  void jacobian(double /*t*/, const Vector& y, Matrix& J) const {
    J.resize(2, 2);
    J << 0, 1, -2 * mu * y[0] * y[1] - 1, mu * (1 - y[0] * y[0]);
  }
  static Vector initial() {
    Vector y(2);
    y << 2, 0;
    return y;
  }
  // y(3000) for mu = 1000.
  static Vector stiffAt3000() {
    Vector y(2);
    y << -1.5106069367, 1.178380001e-3;
    return y;
  }
};

}  // namespace zelquin::problems
