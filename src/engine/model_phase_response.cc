// The phase response bound to the model of the run.
#include "engine/model_phase_response.h"

#include <string>

#include "engine/span_jumps.h"
#include "model/equations.h"
#include "model/jacobian.h"
#include "model/light_slopes.h"
#include "model/model_size.h"
#include "model/perturbations.h"
#include "platform/failure.h"
#include "platform/memory_budget.h"
#include "platform/message_numbers.h"

namespace zelquin {
namespace {

// ScopedRefusal calls this with the limit in force when a charge is refused, so the figure in the
// text is the run's own.
std::string phaseResponseTooLarge(const MemoryLimit& limit) {
  return "The phase response needs more memory for the cycle's points than the run's limit of " +
         limitText(limit) + " leaves." + raiseLimitAdvice(limit);
}

}  // namespace

ModelPhaseResponse phaseResponseOfModel(RunState& state, double t0, double period, const Vector& y0,
                                        const ode::PhaseResponseOptions& options) {
  // The jumps are not cut down to the cycle's range, so one at any time refuses the job, even
  // outside t0 to t0 + period. With jumps at 12 and 24 the message names 12 h "and later".
  const std::vector<double> jumps = sortedJumps(modelBreakpoints(state));
  if (!jumps.empty()) {
    throw Failure(
        "A phase response needs the model's inputs constant in time, but they change "
        "at " +
        numberText(jumps.front()) + " h" + (jumps.size() > 1 ? " and later" : "") +
        " (the light schedule or a parameter window).");
  }
  if (y0.size() != kStates) {
    throw Failure(
        "The phase response of the model needs the nine states of the cycle's start, "
        "not " +
        std::to_string(y0.size()) + " values.");
  }
  const ode::RightHandSide f = [&state](double t, const Vector& y, Vector& dydt) {
    equations(state, t, y, dydt, Outputs::kWhenSampled);
  };
  const ode::JacobianFunction J = [&state](double t, const Vector& y, Matrix& dfdy) {
    jacobian(state, t, y, dfdy);
  };
  MemoryCharge charge(state.memory);
  const ScopedRefusal refusal(state.memory, phaseResponseTooLarge);
  ode::PhaseResponseOptions counted = options;
  counted.cancellation = state.cancellation;
  // The caller's own hook runs first, so if it throws, these bytes are not charged. Both captures
  // are references, which hold because the solve ends before this function returns.
  counted.beforeGrowth = [&charge, &options](std::size_t bytes) {
    if (options.beforeGrowth) options.beforeGrowth(bytes);
    charge.add(bytes);
  };
  ModelPhaseResponse out;
  out.response = ode::phaseResponse(f, J, t0, period, y0, counted);
  // The inputs are constant: those of the latest evaluation hold everywhere.
  Vector dydt;
  // The derivative itself is not used: the call is made for the light and the parameters it leaves
  // in `state`, which the lines below read.
  f(t0, y0, dydt);
  // Guards the reads that follow: front() needs at least one light value, and lightSlopes gets a
  // bare pointer into P, with no size to check against.
  if (state.LD_VAL.empty() || state.P.size() < kParameters) {
    throw Failure("The phase response to light needs the model's light and its parameters.");
  }
  out.L = state.LD_VAL.front();
  const ode::PhaseResponse& r = out.response;
  out.light.resize(r.t.size());
  // The inputs are the same at every point, so only the state column changes from one k to the
  // next. If z's column starts 2, 1 and the slopes start 0.5, -0.25, with zeros after, the
  // response there is 1 - 0.25 = 0.75.
  for (Eigen::Index k = 0; k < r.y.cols(); ++k) {
    out.light[std::size_t(k)] = r.z.col(k).dot(lightSlopes(state.P.data(), out.L, r.y.col(k)));
  }
  return out;
}

}  // namespace zelquin
