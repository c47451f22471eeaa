// The "run" job: from the input files of one job to its result files.
#pragma once

#include <string>

#include "engine/solver_dispatch.h"
#include "entry/run_context.h"
#include "entry/run_state.h"
#include "input/model_files_reader.h"
#include "input/settings_reader.h"
#include "platform/file_system.h"

namespace zelquin {

// The whole job on `files`: `state` is its record, `context` what its caller gives it (the
// stop request, the ceiling of its memory account, events to locate) and what it reports
// besides the result files.
void run(RunState& state, RunContext& context, FileSystem& files, const std::string& modelname,
         const std::string& tmax);

// What the reading of a job gives beside the run state: its settings and the model's files.
struct RunInputs {
  RunSettings settings;
  ModelFiles model;
};

// The run's reading: every input file of the job read into `state` (and consumed), in the
// run's order, and the run's memory limit set from the settings, at most the context's
// ceiling.
// What a caller that works on the job's model in memory needs before it does anything else.
RunInputs readRunInputs(RunState& state, RunContext& context, FileSystem& files,
                        const std::string& modelname, const std::string& tmax);

// The run up to its results: every input read, the solver run and the tables trimmed, left
// in `state` at full precision instead of written as files (what `run` writes next).
void runToTables(RunState& state, RunContext& context, FileSystem& files,
                 const std::string& modelname, const std::string& tmax);

// The solver the settings name, needed: a missing "solver" line fails as the run does.
const std::string& neededSolver(const RunSettings& settings);

// The options for `solver` from the settings: the boundary-value ones for "bvp4c" (NMax
// needed), else the integrator ones (refine, maxStep, relt and abst needed, in this order).
// A missing setting fails as the run does, naming it.
SolverOptions buildOptions(const RunSettings& settings, const std::string& solver);

// The hook called when the settings had an "envFile" line. It does nothing.
void DoCalculations(const std::string& modelname);

}  // namespace zelquin
