// Readers of the model's output list (".ops") and of "Params.txt" and "States.txt".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "entry/run_context.h"
#include "entry/run_state.h"
#include "platform/file_system.h"

namespace zelquin {

struct ModelFiles {
  double tmax = 0;                 // the duration, converted from its text
  std::vector<double> State_Vals;  // the initial state
};

// The output codes of a ".ops" file: whole numbers separated by white space, in file order.
// A fraction or a word is an error naming the file and the line.
std::vector<double> parseOutputCodes(std::string_view contents, const std::string& fileName);

// The numbers of "Params.txt" or "States.txt" ("%f" repeated): every number in order, up to
// the end or to the first text that is not a number, where reading stops without a failure.
std::vector<double> parseNumberList(std::string_view contents);

// Converts `tmax`, reads the model's ".ops" file into OPREQUIRED (it stays in place), reads
// and deletes "Params.txt" into PARAM_VALS and "States.txt" into the initial state; what it
// keeps is charged to the run's memory.
ModelFiles ReadModelFiles(RunState& state, RunContext& context, FileSystem& files,
                          const std::string& modelname, const std::string& tmax);

}  // namespace zelquin
