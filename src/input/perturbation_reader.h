// Readers of the model's perturbation files (".pmpt", ".stpt"), which stay in place.
#pragma once

#include <string>

#include "entry/run_state.h"
#include "platform/file_system.h"

namespace zelquin {

// Fills PARAM_PET, PETURBED_PARAMS and STATE_PET from the files that exist.
void ReadPerturbationFiles(RunState& state, FileSystem& files, const std::string& modelname);

}  // namespace zelquin
