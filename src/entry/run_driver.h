// The "run" job: from the input files of one job to its result files.
#pragma once

#include <string>

#include "entry/run_state.h"
#include "platform/file_system.h"

namespace zelquin {

void run(RunState& state, FileSystem& files, const std::string& modelname, const std::string& tmax);

// The hook called when the settings had an "envFile" line. It does nothing.
void DoCalculations(const std::string& modelname);

}  // namespace zelquin
