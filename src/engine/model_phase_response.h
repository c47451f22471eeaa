// The phase response of the model's free cycle, for callers that hold a job in memory: the
// gradient of the cycle's asymptotic phase in the nine states, and its response to light.
#pragma once

#include <vector>

#include "entry/run_state.h"
#include "platform/types.h"
#include "solvers/phase_response.h"

namespace zelquin {

struct ModelPhaseResponse {
  ode::PhaseResponse response;  // t, y, z (9 x m) along the cycle; its multipliers
  // At each point, the phase's response to light added to the job's constant light: z .
  // d f / d L, in hours of phase per unit of light and hour.
  std::vector<double> light;
  double L = 0;  // the job's constant light
};

// The phase response along the model's free cycle through y0 (nine states) at t0 with the
// period `period`, under the job's constant inputs (read into `state`). The cycle's points
// and what is made of them count against the run's memory limit, and the run's
// cancellation stops the work (Stopped). Throws Failure for inputs that change in time (as
// freeCycleOfModel), a y0 that is not nine states, a response that does not fit the memory
// limit, and what ode::phaseResponse refuses.
ModelPhaseResponse phaseResponseOfModel(RunState& state, double t0, double period, const Vector& y0,
                                        const ode::PhaseResponseOptions& options);

}  // namespace zelquin
