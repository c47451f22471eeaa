// A zero of a function of one variable in a bracket, by Brent's method: R. P. Brent,
// Algorithms for Minimization without Derivatives (Prentice-Hall, 1973), chapter 4, the
// procedure zero: inverse quadratic interpolation, or the secant through two points, where
// it lands well inside the bracket and shrinks it fast enough; bisection otherwise, so the
// bracket halves at least every few evaluations. The event location of the integrators
// runs it on a step's continuous extension.
#pragma once

#include <cmath>
#include <limits>

namespace zelquin::ode {

// The distance from |x| to the next larger double.
inline double unitInLastPlace(double x) {
  const double magnitude = std::abs(x);
  return std::nextafter(magnitude, std::numeric_limits<double>::infinity()) - magnitude;
}

// A point between x0 and x1 (either may be the larger) where g changes sign: g(x0) = g0 and
// g(x1) = g1 are finite, nonzero and of opposite signs, and g returns finite values. The
// bracket shrinks until it is at most two units in the last place of max(|x0|, |x1|) wide
// (or g is exactly 0 at a point); the result is its end on the side of g1's sign, or the
// exact zero. Between two points g is taken as continuous; at a jump of g that changes the
// sign, the result is the jump.
template <typename Function>
double brentZero(Function&& g, double x0, double g0, double x1, double g1) {
  // Within this of the larger end's unit in the last place, the bracket is as narrow as
  // the times of the step can resolve; it is also the smallest move of b.
  const double delta = unitInLastPlace(std::max(std::abs(x0), std::abs(x1)));
  const bool newSignPositive = g1 > 0;
  // b: the best estimate; c: the other end of the bracket (g(b) and g(c) of opposite
  // signs, |g(b)| <= |g(c)|); a: the estimate before b.
  double a = x0, fa = g0;
  double b = x1, fb = g1;
  double c = a, fc = fa;
  double d = b - a, e = d;  // the latest step and the one before it
  for (;;) {
    if (std::abs(fc) < std::abs(fb)) {
      a = b;
      b = c;
      c = a;
      fa = fb;
      fb = fc;
      fc = fa;
    }
    const double m = (c - b) / 2;
    if (std::abs(m) <= delta || fb == 0) break;
    if (std::abs(e) < delta || std::abs(fa) <= std::abs(fb)) {
      d = m;  // the last steps were too small or went the wrong way: bisect
      e = m;
    } else {
      double p = 0, q = 0;
      const double s = fb / fa;
      if (a == c) {
        p = 2 * m * s;  // the secant through a and b
        q = 1 - s;
      } else {
        // Inverse quadratic interpolation through a, b and c.
        const double qa = fa / fc;
        const double r = fb / fc;
        p = s * (2 * m * qa * (qa - r) - (b - a) * (r - 1));
        q = (qa - 1) * (r - 1) * (s - 1);
      }
      if (p > 0) {
        q = -q;
      } else {
        p = -p;
      }
      // Taken only if it stays within three quarters of the way to c and shrinks faster
      // than the step before last did.
      if (2 * p < 3 * m * q - std::abs(delta * q) && p < std::abs(e * q / 2)) {
        e = d;
        d = p / q;
      } else {
        d = m;
        e = m;
      }
    }
    a = b;
    fa = fb;
    b += std::abs(d) > delta ? d : (m > 0 ? delta : -delta);
    fb = g(b);
    if ((fb > 0) == (fc > 0) && fb != 0) {
      c = a;  // the sign changed between a and b
      fc = fa;
      d = b - a;
      e = d;
    }
  }
  if (fb == 0 || (fb > 0) == newSignPositive) return b;
  return c;
}

}  // namespace zelquin::ode
