// An oscillator forced by a step at t = jump: y1' = y2, y2' = -y1 + (0 before the jump, 1
// from it on), from y(0) = (a, b). Before the jump y1 = a cos t + b sin t; from it on
// y1 = 1 + c cos(t - jump) + d sin(t - jump), with (c + 1, d) the state at the jump.
#pragma once

#include <cmath>

#include "platform/types.h"

namespace zelquin::problems {

struct SteppedOscillator {
  double jump;
  double a, b;

  void rhs(double t, const Vector& y, Vector& dydt) const {
    dydt[0] = y[1];
    dydt[1] = -y[0] + (t < jump ? 0 : 1);
  }
  Vector exact(double t) const {
    Vector y(2);
    if (t < jump) {
      y << a * std::cos(t) + b * std::sin(t), -a * std::sin(t) + b * std::cos(t);
    } else {
      const double c = a * std::cos(jump) + b * std::sin(jump) - 1;
      const double d = -a * std::sin(jump) + b * std::cos(jump);
      y << 1 + c * std::cos(t - jump) + d * std::sin(t - jump),
          -c * std::sin(t - jump) + d * std::cos(t - jump);
    }
    return y;
  }
};

}  // namespace zelquin::problems
