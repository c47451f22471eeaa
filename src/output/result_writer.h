// Writers of the result files: "Time.txt", "Data.txt" and, under their conditions, "LD.txt",
// "Temp.txt", "Vern.txt" and "ParamVals.txt".
#pragma once

#include "entry/run_state.h"
#include "platform/file_system.h"

namespace zelquin {

// Writes the result files in this order, each put under its name once whole (see
// OutputFile), and records in state.results the names this run replaced. A stop asked of
// the run (state.cancellation) is noticed between chunks and before each rename and ends
// the writing with Stopped, every name left as it was; a failure deletes the file it cut.
void WriteResultFiles(RunState& state, FileSystem& files);

}  // namespace zelquin
