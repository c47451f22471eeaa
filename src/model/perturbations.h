// Applying the parameter perturbations (windows in time) and state perturbations (instants).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "entry/run_state.h"
#include "model/model.h"
#include "model/schedules.h"

namespace zelquin {

// PARAM_VALS with every perturbation active at time t applied in file order, into `P`
// (reused storage). Returns the generation of the vector: it changes whenever the vector
// may differ from the one the previous call delivered. A call costs a few comparisons and a
// copy of the vector, plus the records whose windows open or close since the previous call.
// What it keeps between calls is the model's. Inline: the model calls it at every
// evaluation.
void makeParameterWindows(Model& model);  // the windows of its first call
inline std::uint64_t param_t(Model& model, double t, std::vector<double>& P) {
  if (!model.windows) makeParameterWindows(model);
  return model.windows->at(model.state.modelname, t, P);
}

// The light and the parameters at time t into storage of the caller's own (the Jacobian's,
// the output rates'), leaving the run state's values as the latest evaluation left them. The
// light lookup goes from the cursor as the next evaluation finds it and puts the cursor back:
// with several rows of one time, where the cursor stands decides the row. Returns the
// generation of `P`, as param_t.
inline std::uint64_t inputsAside(Model& model, double t, std::vector<double>& LD_VAL,
                                 std::vector<double>& P) {
  const std::optional<std::size_t> cursor = model.state.LD_idx;
  LD(model, t, LD_VAL);
  model.state.LD_idx = cursor;
  return param_t(model, t, P);
}

// yt with the state perturbations of time t applied in file order, each followed by the
// clamp at 0. A call costs a search among the records' times, plus the records applied.
std::vector<double> state_t(Model& model, std::vector<double> yt, double t);

// The times at which the model's inputs really jump (unsorted, possibly repeated): the light
// schedule's row times where the light values change, and the on and off times of the
// parameter windows that act. A jump that changes nothing would only make the multistep
// integrators start afresh.
std::vector<double> modelBreakpoints(const RunState& state);

}  // namespace zelquin
