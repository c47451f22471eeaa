// Test helpers of the model: run states with a light schedule, and the message of an
// expected failure.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "entry/run_state.h"
#include "platform/failure.h"
#include "platform/table.h"
#include "support/scratch_directory.h"

namespace zelquin::testing {

using zelquin::failureOf;

// A table with the given rows, all of the same width.
inline Table tableOf(const std::vector<std::vector<double>>& rows) {
  Table table(0, rows.empty() ? 0 : rows.front().size());
  for (const std::vector<double>& row : rows) table.appendRow(row);
  return table;
}

// A run state of model "m" with parameters P and a light schedule of one channel that holds
// the light value L for ever.
inline RunState stateWithLight(std::vector<double> P, double L) {
  RunState state;
  state.modelname = "m";
  state.PARAM_VALS = std::move(P);
  state.LD_DEF = tableOf({{0, L}});
  state.HAS_LD = 1;
  return state;
}

}  // namespace zelquin::testing
