// The value of an output code and its rate of change along the model's flow, worked out
// beside the run: what the events on an output (its peaks, troughs and crossings of a
// level) are made of.
#pragma once

#include "model/model.h"
#include "platform/types.h"

namespace zelquin {

struct OutputRate {
  double value;  // the output code's value, as OUTPUT would hold it
  double rate;   // its time derivative along the solution
};

// Output code `code` (a whole number from 1 to 30) at (t, y), and dc/dt = (dc/dy) · f(t, y):
// the gradient of the code's formula in the nine states, with the slopes of the Jacobian's
// terms, times the model's derivatives. The light and the parameters come from the lookups
// of `equations` at t; they are constant between their jumps, so the code has no time
// derivative of its own there (across a jump it jumps, and so may its rate). Like the
// Jacobian it leaves what the latest evaluation left for the sampler (LD_VAL, TEMP_VAL, P,
// OUTPUT, the outputs still due) and the light cursor as they were, so it may be called
// anywhere in a run. Fails where the model cannot be evaluated, and for a code that is none.
OutputRate outputRate(Model& model, double code, double t, const Vector& y);

}  // namespace zelquin
