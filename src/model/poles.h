// The poles of the model's right-hand side. Each rate term of the form N / D, a saturating
// removal V*y/(K + y) or a Hill term of a whole exponent, has one where its denominator D
// is zero and its numerator is not: there the term, and the derivative of its state, grow
// without bound. A solution of the model cannot pass one. Approaching it, its derivative
// grows without bound and the solution ends there: y + K shrinks like the square root of
// the time left. So two states of a computed solution under one parameter vector whose D
// have opposite signs show that it passed a point where the derivative is not finite, and
// is no longer a solution of the model, however small its steps' error estimates were (a
// pole within the tolerance of a state, as -P(6) within 1e-6 of y(1) = -3.66, is no step
// the error control can see).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace zelquin {

// A pole that lies between two states.
struct PoleCrossing {
  std::size_t state = 0;  // the state whose derivative holds the term (1-based)
  std::string_view term;  // the term as the equations write it: "P(5)*y(1)/(P(6) + y(1))"
  double before = 0;      // its denominator at the first state
  double after = 0;       // and at the second
};

// The first term (in the order of the equations) with a pole between the states `from` and
// `to` (nine values each) under the parameters `P` (at least 34): one whose denominator
// has strictly opposite signs at the two states while its numerator at the pole is not
// zero. A denominator that is not a number shows no sign; a Hill term counts only for a
// whole exponent above zero (a fractional one raises a level below zero as zero, so its
// denominator never changes sign).
std::optional<PoleCrossing> poleBetween(const std::vector<double>& P, const Vector& from,
                                        const Vector& to);

}  // namespace zelquin
