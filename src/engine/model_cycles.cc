// The free cycle, the Floquet multipliers and the phase response bound to the model of the
// run.
#include "engine/model_cycles.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "engine/span_jumps.h"
#include "model/equations.h"
#include "model/jacobian.h"
#include "model/light_slopes.h"
#include "model/model.h"
#include "model/model_size.h"
#include "model/perturbations.h"
#include "model/positions.h"
#include "platform/failure.h"
#include "platform/memory_budget.h"
#include "platform/message_numbers.h"
#include "platform/messages.h"

namespace zelquin {
namespace {

// The refusal of a growth of `what` ("The free-cycle search needs more memory for its
// mesh").
MemoryBudget::Refusal tooLarge(std::string what) {
  return [what = std::move(what)](const MemoryLimit& limit) {
    return what + " than the run's limit of " + limitText(limit) + " leaves." +
           raiseLimitAdvice(limit);
  };
}

// The storage of one computation charged to the run's memory while the computation lasts:
// a growth that does not fit is refused with the text of `tooLarge`.
class ChargedStorage {
 public:
  ChargedStorage(RunContext& context, std::string what)
      : charge_(context.memory), refusal_(context.memory, tooLarge(std::move(what))) {}

  // The growth hook for the computation: tells `also` (when set), then charges the bytes.
  std::function<void(std::size_t)> beforeGrowth(std::function<void(std::size_t)> also) {
    return [this, also = std::move(also)](std::size_t bytes) {
      if (also) also(bytes);
      charge_.add(bytes);
    };
  }

 private:
  MemoryCharge charge_;
  ScopedRefusal refusal_;
};

// `what` ("A free cycle") of a model whose inputs change in time cannot be had.
void requireConstantInputs(const RunState& state, const std::string& what) {
  const std::vector<double> jumps = sortedJumps(modelBreakpoints(state));
  if (!jumps.empty()) {
    throw Failure(what + " needs the model's inputs constant in time, but they change at " +
                  numberText(jumps.front()) + " h" + (jumps.size() > 1 ? " and later" : "") +
                  " (the light schedule or a parameter window).");
  }
}

// Nothing samples these evaluations: the outputs are left to a sampler that never asks.
ode::RightHandSide modelEquations(Model& model) {
  return [&model](double t, const Vector& y, Vector& dydt) {
    equations(model, t, y, dydt, Outputs::kWhenSampled);
  };
}

ode::JacobianFunction modelJacobian(Model& model) {
  return [&model](double t, const Vector& y, Matrix& dfdy) { jacobian(model, t, y, dfdy); };
}

}  // namespace

bvp::FreeCycle freeCycleOfModel(RunState& state, RunContext& context, const std::vector<double>& t,
                                const Matrix& y, double period,
                                const bvp::FreeCycleOptions& options) {
  requireConstantInputs(state, "A free cycle");
  if (y.rows() != kStates) {
    throw Failure("The seed of the model's free cycle needs the nine states at each time, not " +
                  std::to_string(y.rows()) + " values.");
  }
  ChargedStorage storage(context, "The free-cycle search needs more memory for its mesh");
  bvp::FreeCycleOptions counted = options;
  counted.cancellation = context.cancellation;
  counted.beforeGrowth = storage.beforeGrowth(options.beforeGrowth);
  Model model(state);
  return bvp::freeCycle(modelEquations(model), modelJacobian(model), t, y, period, counted);
}

ode::Floquet floquetOfModel(RunState& state, RunContext& context, double t0, double period,
                            const Vector& y0, const ode::FloquetOptions& options) {
  if (y0.size() != kStates) {
    throw Failure(
        "The Floquet multipliers of the model need the nine states of the cycle's "
        "start, not " +
        std::to_string(y0.size()) + " values.");
  }
  ode::FloquetOptions withJumps = options;
  withJumps.cancellation = context.cancellation;
  const std::vector<double> jumps =
      jumpsOfSpan(sortedJumps(modelBreakpoints(state)), t0, t0 + period);
  withJumps.breakpoints.insert(withJumps.breakpoints.end(), jumps.begin(), jumps.end());
  Model model(state);
  return ode::floquet(modelEquations(model), modelJacobian(model), t0, t0 + period, y0, withJumps);
}

ModelPhaseResponse phaseResponseOfModel(RunState& state, RunContext& context, double t0,
                                        double period, const Vector& y0,
                                        const ode::PhaseResponseOptions& options) {
  requireConstantInputs(state, "A phase response");
  if (y0.size() != kStates) {
    throw Failure(
        "The phase response of the model needs the nine states of the cycle's start, "
        "not " +
        std::to_string(y0.size()) + " values.");
  }
  Model model(state);
  const ode::RightHandSide f = modelEquations(model);
  ChargedStorage storage(context, "The phase response needs more memory for the cycle's points");
  ode::PhaseResponseOptions counted = options;
  counted.cancellation = context.cancellation;
  counted.beforeGrowth = storage.beforeGrowth(options.beforeGrowth);
  ModelPhaseResponse out;
  out.response = ode::phaseResponse(f, modelJacobian(model), t0, period, y0, counted);
  // The inputs are constant: those of the latest evaluation hold everywhere.
  Vector dydt;
  f(t0, y0, dydt);
  if (state.LD_VAL.empty() || state.P.size() < kParameters) {
    throw Failure("The phase response to light needs the model's light and its parameters.");
  }
  out.L = state.LD_VAL.front();
  const ode::PhaseResponse& r = out.response;
  out.light.resize(r.t.size());
  for (Eigen::Index k = 0; k < r.y.cols(); ++k) {
    out.light[std::size_t(k)] = r.z.col(k).dot(lightSlopes(state.P.data(), out.L, r.y.col(k)));
  }
  return out;
}

}  // namespace zelquin
