// The analytic Jacobian of the model's right-hand side with respect to its nine states.
#pragma once

#include "model/model.h"
#include "platform/types.h"

namespace zelquin {

// dfdy(i, j) = d dydt(i) / d y(j) of `equations` at (t, y), 9 x 9: with the light value and
// the parameter vector in force at t, found by the same lookups as `equations`, and the
// power rule of model/level_power.h (a state below zero under a fractional exponent counts
// as 0; at exactly 0 the slope is the one from below). It leaves what the latest evaluation
// left for the sampler (LD_VAL, TEMP_VAL, P, OUTPUT) and the light cursor as they were, so
// a row never shows the Jacobian's time; it costs about one evaluation and allocates
// nothing once dfdy has its size.
void jacobian(Model& model, double t, const Vector& y, Matrix& dfdy);

}  // namespace zelquin
