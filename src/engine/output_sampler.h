// The output sampler: one result-table row per delivered solver point.
#pragma once

#include "entry/run_state.h"
#include "solvers/ode_solver.h"

namespace zelquin {

// The output function installed in the integrator options. Copies what the latest model
// evaluation left (OUTPUT, LD_VAL, TEMP_VAL, the perturbed entries of P) and the time into
// the next row of the result tables. Always returns 0.
int WriteData(RunState& state, double t, ode::OutputFlag flag);

}  // namespace zelquin
