// The free cycle and the Floquet multipliers bound to the model of the run.
#include "engine/model_cycles.h"

#include <algorithm>
#include <string>

#include "engine/span_jumps.h"
#include "model/equations.h"
#include "model/jacobian.h"
#include "model/model_size.h"
#include "model/perturbations.h"
#include "model/positions.h"
#include "platform/failure.h"
#include "platform/memory_budget.h"
#include "platform/messages.h"

namespace zelquin {
namespace {

std::string freeCycleTooLarge(const MemoryLimit& limit) {
  return "The free-cycle search needs more memory for its mesh than the run's limit of " +
         limitText(limit) + " leaves." + raiseLimitAdvice(limit);
}

// Nothing samples these evaluations: the outputs are left to a sampler that never asks.
ode::RightHandSide modelEquations(RunState& state) {
  return [&state](double t, const Vector& y, Vector& dydt) {
    equations(state, t, y, dydt, Outputs::kWhenSampled);
  };
}

ode::JacobianFunction modelJacobian(RunState& state) {
  return [&state](double t, const Vector& y, Matrix& dfdy) { jacobian(state, t, y, dfdy); };
}

}  // namespace

bvp::FreeCycle freeCycleOfModel(RunState& state, const std::vector<double>& t, const Matrix& y,
                                double period, const bvp::FreeCycleOptions& options) {
  const std::vector<double> jumps = sortedJumps(modelBreakpoints(state));
  if (!jumps.empty()) {
    throw Failure("A free cycle needs the model's inputs constant in time, but they change at " +
                  numberText(jumps.front()) + " h" + (jumps.size() > 1 ? " and later" : "") +
                  " (the light schedule or a parameter window).");
  }
  if (y.rows() != kStates) {
    throw Failure("The seed of the model's free cycle needs the nine states at each time, not " +
                  std::to_string(y.rows()) + " values.");
  }
  MemoryCharge charge(state.memory);
  const ScopedRefusal refusal(state.memory, freeCycleTooLarge);
  bvp::FreeCycleOptions counted = options;
  counted.cancellation = state.cancellation;
  counted.beforeGrowth = [&charge, &options](std::size_t bytes) {
    if (options.beforeGrowth) options.beforeGrowth(bytes);
    charge.add(bytes);
  };
  return bvp::freeCycle(modelEquations(state), modelJacobian(state), t, y, period, counted);
}

ode::Floquet floquetOfModel(RunState& state, double t0, double period, const Vector& y0,
                            const ode::FloquetOptions& options) {
  if (y0.size() != kStates) {
    throw Failure(
        "The Floquet multipliers of the model need the nine states of the cycle's "
        "start, not " +
        std::to_string(y0.size()) + " values.");
  }
  ode::FloquetOptions withJumps = options;
  withJumps.cancellation = state.cancellation;
  const std::vector<double> jumps =
      jumpsOfSpan(sortedJumps(modelBreakpoints(state)), t0, t0 + period);
  withJumps.breakpoints.insert(withJumps.breakpoints.end(), jumps.begin(), jumps.end());
  return ode::floquet(modelEquations(state), modelJacobian(state), t0, t0 + period, y0, withJumps);
}

}  // namespace zelquin
