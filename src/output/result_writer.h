// Writers of the result files: "Time.txt", "Data.txt" and, under their conditions, "LD.txt",
// "Temp.txt", "Vern.txt" and "ParamVals.txt".
#pragma once

#include "entry/run_state.h"
#include "platform/file_system.h"

namespace zelquin {

void WriteResultFiles(const RunState& state, FileSystem& files);

}  // namespace zelquin
