// The slope of the model's nine derivatives in the light value: what a little more light
// changes, for the phase response to light.
#pragma once

#include <cstddef>

#include "model/model_size.h"
#include "platform/types.h"

namespace zelquin {

// d dydt / d L at the state y (nine values) under the light L and the parameters P (P(k) is
// parameters[k - 1], at least 34), for light added to L: the light-driven production of
// state 1, P(1)·y(7), and of state 7 the light-driven removal -P(29)·y(7) and, while the
// darkness 1 - L is above 0, the loss of its production in darkness, -P(26). Linear in L
// elsewhere, so this is exact for any increase that keeps L on one side of 1.
inline Vector lightSlopes(const double* parameters, double L, const Vector& y) {
  const auto P = [parameters](std::size_t k) { return parameters[k - 1]; };
  Vector slopes = Vector::Zero(kStates);
  slopes(0) = P(1) * y(6);
  slopes(6) = -P(29) * y(6) - (1 - L > 0 ? P(26) : 0.0);
  return slopes;
}

}  // namespace zelquin
