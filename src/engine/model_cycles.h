// The model's cycles for callers that hold a job in memory (no seed files, no ReturnMsg):
// the free cycle of the model under inputs constant in time, the Floquet multipliers of any
// of its cycles, and the phase response of a free cycle. Each takes the run state with the
// job's inputs already read, and binds `equations` and `jacobian` to it as the dispatch
// does, with the run's context: its memory account holds their storage, and a stop asked of
// the run (context.cancellation) is noticed in every Newton iteration and every attempted
// step, and passes through as Stopped.
#pragma once

#include <vector>

#include "entry/run_context.h"
#include "entry/run_state.h"
#include "platform/types.h"
#include "solvers/bvp/free_cycle.h"
#include "solvers/floquet.h"
#include "solvers/phase_response.h"

namespace zelquin {

// The cycle and the period of the model from a seed of its nine states (t increasing, y
// 9 x t.size(), typically a run of the job that has settled near the cycle) and a guess of
// the period: bvp::freeCycle on the seed's last `period` hours. The model must be
// autonomous: its light constant and no parameter window acting at any time (state
// perturbations are instants of a run, not part of the equations, and play no part). The
// solve's storage is charged to the run's memory while it lasts. Throws Failure for a job
// whose inputs change in time, for a seed that is not of nine states, and for the calls
// that bvp::freeCycle refuses; what happens in the search is its outcome.
bvp::FreeCycle freeCycleOfModel(RunState& state, RunContext& context, const std::vector<double>& t,
                                const Matrix& y, double period,
                                const bvp::FreeCycleOptions& options);

// The Floquet multipliers of the model's cycle through y0 (nine states) at t0, over one
// period: for a cycle forced by the light schedule the schedule's period (the range the
// cycle was found over), for a free cycle its period T. The model's jumps within the
// period are the integration's breakpoints, beside any in `options`. Throws Failure.
ode::Floquet floquetOfModel(RunState& state, RunContext& context, double t0, double period,
                            const Vector& y0, const ode::FloquetOptions& options);

// The phase response of a free cycle: the gradient of the cycle's asymptotic phase in the
// nine states, and its response to light.
struct ModelPhaseResponse {
  ode::PhaseResponse response;  // t, y, z (9 x m) along the cycle; its multipliers
  // At each point, the phase's response to light added to the job's constant light: z .
  // d f / d L, in hours of phase per unit of light and hour.
  std::vector<double> light;
  double L = 0;  // the job's constant light
};

// The phase response along the model's free cycle through y0 (nine states) at t0 with the
// period `period`, under the job's constant inputs. The cycle's points and what is made of
// them are charged to the run's memory while they are made. Throws Failure for inputs that
// change in time (as freeCycleOfModel), a y0 that is not nine states, a response that does
// not fit the memory limit, and what ode::phaseResponse refuses.
ModelPhaseResponse phaseResponseOfModel(RunState& state, RunContext& context, double t0,
                                        double period, const Vector& y0,
                                        const ode::PhaseResponseOptions& options);

}  // namespace zelquin
