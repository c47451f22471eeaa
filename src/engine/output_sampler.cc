// The output sampler: after each solver step, one row of every result table from what the
// latest model evaluation left in the run state.
#include "engine/output_sampler.h"

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "model/equations.h"
#include "model/positions.h"
#include "platform/failure.h"
#include "platform/quoted_text.h"

namespace zelquin {
namespace {

constexpr std::size_t kRowOnStack = 64;

// Row `row` (0-based) of every result table the run has. Rows come one after the other, so a
// row past a table's planned size grows it by that row.
void writeRow(RunState& state, std::uint64_t row, double t) {
  fillOutputs(state);  // the output codes are worked out for the rows written only
  state.RESULTS.setRow(row, state.OUTPUT);
  const std::array<double, 1> time{t};
  state.TIME_POINTS.setRow(row, time);
  if (state.HAS_LD > 0) state.LD_CYCLE.setRow(row, state.LD_VAL);
  if (state.HAS_TEMP > 0) {
    // Always set here: an evaluation with a temperature schedule either sets it or fails.
    const std::array<double, 1> temperature{state.TEMP_VAL.value_or(0.0)};
    state.TEMP_CYCLE.setRow(row, temperature);
  }
  const std::vector<double>& perturbed = state.PETURBED_PARAMS;
  if (perturbed.empty()) return;
  // One row's values, on the stack for up to kRowOnStack parameters (the model has 34), so
  // that a row allocates nothing; on the heap for a longer list.
  std::array<double, kRowOnStack> onStack;
  std::vector<double> onHeap;
  if (perturbed.size() > onStack.size()) onHeap.resize(perturbed.size());
  const std::span<double> values =
      onHeap.empty() ? std::span(onStack).first(perturbed.size()) : std::span(onHeap);
  for (std::size_t k = 0; k < perturbed.size(); ++k) {
    const std::optional<std::size_t> index = positionIndex(perturbed[k]);
    if (!index || *index >= state.P.size()) {
      // A record that has not lengthened P (it is not active now) names a parameter beyond it.
      throw Failure(quote(state.modelname + ".pmpt") + " perturbs parameter " +
                    numberText(perturbed[k]) + ", which has no value at t = " + numberText(t) +
                    ": there are " + countText(state.P.size(), "parameter") + ".");
    }
    values[k] = state.P[*index];
  }
  state.PARAMETERS.setRow(row, values);
}

}  // namespace

int WriteData(RunState& state, double t, ode::OutputFlag flag) {
  auto& own = state.WriteData;
  if (flag == ode::OutputFlag::kStep) {
    own.NextRow = own.NextRow.value_or(0) + 1;
    writeRow(state, *own.NextRow - 1, t);
  } else if (flag == ode::OutputFlag::kInit && !own.i) {
    // The first call of the process writes row 1, at time 0 whatever span it starts; later
    // spans' starts are the ends of the spans before, already written.
    own.i = 1;
    own.NextRow = 1;
    writeRow(state, 0, 0.0);
  }
  return 0;
}

}  // namespace zelquin
