// The cubic Hermite basis on [0, 1], the interpolant of the one-step implicit steppers.
#pragma once

namespace zelquin::ode {

// y(theta) = h00 y0 + h10 dy0 + h01 y1 + h11 dy1, where dy are the end slopes times the
// interval's length.
struct CubicHermite {
  double h00, h10, h01, h11;
  explicit CubicHermite(double theta) {
    const double t2 = theta * theta;
    const double t3 = t2 * theta;
    h00 = 2 * t3 - 3 * t2 + 1;
    h10 = t3 - 2 * t2 + theta;
    h01 = -2 * t3 + 3 * t2;
    h11 = t3 - t2;
  }
};

}  // namespace zelquin::ode
