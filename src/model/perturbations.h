// Applying the parameter perturbations (windows in time) and state perturbations (instants).
#pragma once

#include <vector>

#include "entry/run_state.h"

namespace zelquin {

// PARAM_VALS with every perturbation active at time t applied, into `P` (reused storage).
void param_t(const RunState& state, double t, std::vector<double>& P);

// yt with the state perturbations of time t applied, each followed by the clamp at 0.
std::vector<double> state_t(const RunState& state, std::vector<double> yt, double t);

// The times at which the model's inputs really jump (unsorted, possibly repeated): the light
// schedule's row times where the light values change, and the on and off times of the
// parameter windows that act. A jump that changes nothing would only make the multistep
// integrators start afresh.
std::vector<double> modelBreakpoints(const RunState& state);

}  // namespace zelquin
