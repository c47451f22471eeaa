// Readers of the optional environment files "LD.txt", "Temp.txt" and "Vern.txt".
#pragma once

#include "entry/run_state.h"
#include "platform/file_system.h"

namespace zelquin {

// Reads and deletes each of the three files that exists, in that order, into LD_DEF,
// TEMP_DEF and VERN_VALS, and sets HAS_LD, HAS_TEMP and HAS_VERN.
void ReadEnvironmentFiles(RunState& state, FileSystem& files);

}  // namespace zelquin
