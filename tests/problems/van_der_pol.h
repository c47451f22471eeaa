// The Van der Pol oscillator y1' = y2, y2' = mu (1 - y1^2) y2 - y1 (non-stiff for mu = 1),
// started at (2, 0); no closed form (references come from an independent solver).
#pragma once

#include "platform/types.h"

namespace zelquin::problems {

struct VanDerPol {
  double mu;

  void rhs(double /*t*/, const Vector& y, Vector& dydt) const {
    dydt[0] = y[1];
    dydt[1] = mu * (1 - y[0] * y[0]) * y[1] - y[0];
  }
  static Vector initial() {
    Vector y(2);
    y << 2, 0;
    return y;
  }
};

}  // namespace zelquin::problems
