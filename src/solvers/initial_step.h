// The first step size of the explicit one-step methods, from the slope at the start.
#pragma once

#include "platform/types.h"

namespace zelquin::ode {

// |h| = hmax, reduced to 1/rh where rh = ||f0||_w / (0.8 * RelTol^exponent) with weights
// max(|y0_i|, threshold), so that the first step moves the solution by about RelTol^exponent
// in the weighted norm; never below hmin. `exponent` is 1/(q+1) for an error estimate of
// order q (1/5 for Dormand-Prince, 1/3 for Bogacki-Shampine).
double initialStepGuess(const Vector& y0, const Vector& f0, double relTol, double threshold,
                        double exponent, double hmax, double hmin);

}  // namespace zelquin::ode
