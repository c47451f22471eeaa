// Step-function lookups of the light and temperature schedules, with persistent cursors.
#pragma once

#include <optional>
#include <vector>

#include "entry/run_state.h"

namespace zelquin {

// The light values in force at time t (one per channel) into `values`; empty without a
// light schedule. Moves the cursor LD_idx.
void LD(RunState& state, double t, std::vector<double>& values);

// The temperature in force at time t; unset without a temperature schedule. Moves TEMP_idx.
std::optional<double> TEMP(RunState& state, double t);

}  // namespace zelquin
