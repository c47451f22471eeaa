// Powers of the model's levels: the rule for a state below zero under a fractional exponent,
// and the slope of such a power, which the Jacobian needs.
#pragma once

#include <cmath>

#include "platform/libm_pow.h"

namespace zelquin {

// base ^ exponent for a level raised to a parameter. A state cannot be negative: one that a
// rounding error takes below zero under a fractional exponent counts as 0 (its real power
// would be NaN and end a sound run). Whole exponents keep the ordinary real power. A
// negative parameter under a fractional exponent is refused beforehand
// (checkPoweredParameters in equations.cc).
inline double levelPower(double base, double exponent) {
  if (base < 0 && std::trunc(exponent) != exponent) base = 0;
  return libmPow(base, exponent);
}

// The derivative of levelPower(base, exponent) with respect to base, given `power`, its
// value, so that the usual case costs a division instead of a second power.
// - A whole exponent: exponent · base ^ (exponent - 1), the ordinary one; 0 for exponent 0
//   (the power is 1 everywhere, at 0 too).
// - A fractional exponent at or below 0: 0. Below 0 the power is the constant 0. At 0 the
//   slope from below is 0 and from above 0 as well for an exponent above 1, but infinite
//   for one below 1; a Jacobian must stay finite for the LU, and a level at exactly 0 (a
//   clamped perturbation, a state that starts empty) is common, so it takes the slope from
//   below. The iteration then treats the term as flat until the level leaves 0.
inline double levelPowerSlope(double base, double exponent, double power) {
  if (exponent == 0) return 0;
  if (base <= 0 && std::trunc(exponent) != exponent) return 0;
  // power / base loses nothing while both are normal numbers; near underflow or overflow of
  // the power (a tiny level under a large exponent) only the second power is right.
  if (std::isnormal(base) && std::isnormal(power)) return exponent * (power / base);
  return exponent * std::pow(base, exponent - 1);
}

}  // namespace zelquin
