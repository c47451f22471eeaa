// Prothero-Robinson: y' = lambda (y - cos t) - sin t, y(0) = 1, so y = cos t for every
// lambda; with lambda = -1e4 ... -1e6 it shows order reduction and how an error estimate
// behaves on a stiff component.
#pragma once

#include <cmath>

#include "platform/types.h"

namespace zelquin::problems {

struct ProtheroRobinson {
  double lambda;

  void rhs(double t, const Vector& y, Vector& dydt) const {
    dydt[0] = lambda * (y[0] - std::cos(t)) - std::sin(t);
  }
  void jacobian(double /*t*/, const Vector& /*y*/, Matrix& J) const {
    J.resize(1, 1);
    J(0, 0) = lambda;
  }
  static Vector exact(double t) { return Vector::Constant(1, std::cos(t)); }
};

}  // namespace zelquin::problems
