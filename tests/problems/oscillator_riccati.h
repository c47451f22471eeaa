// A smooth test problem with a known solution: a harmonic oscillator beside a Riccati
// equation, y1' = y2, y2' = -y1, y3' = -y3^2, y(0) = (1, 0, 1); y = (cos t, -sin t, 1/(1+t)).
#pragma once

#include <cmath>

#include "platform/types.h"

namespace zelquin::problems {

struct OscillatorRiccati {
  static void rhs(double /*t*/, const Vector& y, Vector& dydt) {
    dydt[0] = y[1];
    dydt[1] = -y[0];
    dydt[2] = -y[2] * y[2];
  }
  static Vector exact(double t) {
    Vector y(3);
    y << std::cos(t), -std::sin(t), 1 / (1 + t);
    return y;
  }
  static void jacobian(double /*t*/, const Vector& y, Matrix& J) {
    J.setZero(3, 3);
    J(0, 1) = 1;
    J(1, 0) = -1;
    J(2, 2) = -2 * y[2];
  }
  // The exact flow from any state over a time tau: a rotation and 1/(1/y3 + tau). The true
  // local error of a step is its result minus this.
  static Vector flow(const Vector& y, double tau) {
    Vector u(3);
    u << y[0] * std::cos(tau) + y[1] * std::sin(tau), -y[0] * std::sin(tau) + y[1] * std::cos(tau),
        1 / (1 / y[2] + tau);
    return u;
  }
};

// A non-autonomous companion, so that the stage times c_i count: y' = y cos t, y(0) = 1;
// y = exp(sin t).
struct SineGrowth {
  static void rhs(double t, const Vector& y, Vector& dydt) { dydt[0] = y[0] * std::cos(t); }
  static Vector exact(double t) {
    Vector y(1);
    y << std::exp(std::sin(t));
    return y;
  }
};

}  // namespace zelquin::problems
