// Readers of the model's perturbation files (".pmpt", ".stpt"), which stay in place.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "entry/run_context.h"
#include "entry/run_state.h"
#include "platform/file_system.h"

namespace zelquin {

// The records of a ".pmpt" file ("%d %f %f %f %c": parameter, on, off, size, type) and of a
// ".stpt" file ("%d %f %f %c": state, time, size, type), in file order.
std::vector<ParamPerturbation> parseParamPerturbations(std::string_view contents,
                                                       const std::string& fileName);
std::vector<StatePerturbation> parseStatePerturbations(std::string_view contents,
                                                       const std::string& fileName);

// The distinct parameter numbers of `perturbations`, ascending.
std::vector<double> perturbedParams(const std::vector<ParamPerturbation>& perturbations);

// Fills PARAM_PET, PETURBED_PARAMS and STATE_PET from the files that exist; what it keeps is
// charged to the run's memory.
void ReadPerturbationFiles(RunState& state, RunContext& context, FileSystem& files,
                           const std::string& modelname);

}  // namespace zelquin
