// The two-body (Kepler) problem q'' = -q/|q|^3 with eccentricity e, started at the
// pericentre; its exact solution comes from Kepler's equation u - e sin u = t (period 2 pi).
// Hairer, Norsett & Wanner, Solving ODEs I, 2nd ed. (1993), section II.10.
#pragma once

#include <cmath>

#include "platform/types.h"

namespace zelquin::problems {

struct TwoBody {
  double e;

  static void rhs(double /*t*/, const Vector& y, Vector& dydt) {
    const double r2 = y[0] * y[0] + y[1] * y[1];
    const double r3 = r2 * std::sqrt(r2);
    dydt[0] = y[2];
    dydt[1] = y[3];
    dydt[2] = -y[0] / r3;
    dydt[3] = -y[1] / r3;
  }

  // The eccentric anomaly u at time t, by Newton's method started at u = pi, which
  // converges for every mean anomaly and every e < 1 (Charles & Tatum, Celest. Mech. Dyn.
  // Astron. 69 (1998) 357-372).
  double anomaly(double t) const {
    const double period = 2 * std::acos(-1.0);
    const double m = t - period * std::floor(t / period);  // mean anomaly in [0, 2 pi)
    double u = std::acos(-1.0);
    for (int k = 0; k < 50; ++k) {
      const double du = (u - e * std::sin(u) - m) / (1 - e * std::cos(u));
      u -= du;
      if (std::abs(du) < 1e-16) break;
    }
    return u + (t - m);  // back to the revolution of t
  }

  Vector exact(double t) const {
    const double u = anomaly(t);
    const double root = std::sqrt(1 - e * e);
    const double d = 1 - e * std::cos(u);
    Vector y(4);
    y << std::cos(u) - e, root * std::sin(u), -std::sin(u) / d, root * std::cos(u) / d;
    return y;
  }
};

}  // namespace zelquin::problems
