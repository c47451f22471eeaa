// Readers of the model's output list (".ops") and of "Params.txt" and "States.txt".
#pragma once

#include <string>
#include <vector>

#include "entry/run_state.h"
#include "platform/file_system.h"

namespace zelquin {

struct ModelFiles {
  double tmax = 0;                 // the duration, converted from its text
  std::vector<double> State_Vals;  // the initial state
};

// Converts `tmax`, reads the model's ".ops" file into OPREQUIRED (it stays in place), reads
// and deletes "Params.txt" into PARAM_VALS and "States.txt" into the initial state.
ModelFiles ReadModelFiles(RunState& state, FileSystem& files, const std::string& modelname,
                          const std::string& tmax);

}  // namespace zelquin
