// The right-hand side of the nine-state light-driven oscillator and its output codes.
#pragma once

#include "entry/run_state.h"
#include "platform/types.h"

namespace zelquin {

// dydt = the nine derivatives at (t, y). Leaves LD_VAL, TEMP_VAL and P of time t in the run
// state and sets the entries of OUTPUT whose codes are known.
void equations(RunState& state, double t, const Vector& y, Vector& dydt);

}  // namespace zelquin
