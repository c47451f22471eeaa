// Step-function lookups of the light and temperature schedules, with persistent cursors.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "entry/run_state.h"
#include "model/model.h"

namespace zelquin {

// The light values in force at time t (one per channel) into `values`; empty without a
// light schedule. Moves the cursor LD_idx.
void LD(RunState& state, double t, std::vector<double>& values);

// The temperature in force at time t; unset without a temperature schedule. Moves TEMP_idx.
std::optional<double> TEMP(RunState& state, double t);

// The same lookups for the model's evaluations, with the same answers and the same cursors
// as the calls above in the same order. Each keeps the row it found (Model::light,
// Model::temperature) with the times for which the walk from its cursor would not move:
// from the row's own time (the first row: from -Inf) up to, not including, the time of the
// row after it (the last row: +Inf). The walk passes a next row only when its time is at
// most t and leaves a row only when the row's own time is above t, so for such a t, with the
// cursor still where that lookup left it, it stays and answers that row; the kept row is
// then the answer, and nothing moves. Any other t (across a row's time, a NaN, the cursor
// moved by another lookup) walks. So a run of evaluations between two of the schedule's
// times costs one walk and a comparison per evaluation, whichever way time runs, with rows
// of equal times and in unsorted tables alike.
// Inline: the model looks both up at every evaluation; the walks are out of line.
void walkLight(Model& model, double t, std::vector<double>& values);
std::optional<double> walkTemperature(Model& model, double t);

inline void LD(Model& model, double t, std::vector<double>& values) {
  const auto& kept = model.light;
  if (!kept.row.holds(model.state.LD_idx, t)) return walkLight(model, t, values);
  const std::size_t channels = kept.values.size();
  values.resize(channels);  // keeps the storage of earlier calls
  for (std::size_t k = 0; k < channels; ++k) values[k] = kept.values[k];
}

inline std::optional<double> TEMP(Model& model, double t) {
  const auto& kept = model.temperature;
  if (!kept.row.holds(model.state.TEMP_idx, t)) return walkTemperature(model, t);
  return kept.value;
}

}  // namespace zelquin
