// The in-process job: the program's run over an in-memory working directory, its tables
// copied out instead of written.
#include "entry/in_process_job.h"

#include <utility>

#include "engine/seed_files.h"
#include "entry/run_driver.h"
#include "entry/zelquin.h"
#include "input/environment_reader.h"
#include "input/model_files_reader.h"
#include "input/perturbation_reader.h"
#include "input/settings_reader.h"
#include "platform/cancellation.h"
#include "platform/memory_file_system.h"

namespace zelquin {

DenseTable denseTable(const Table& table) {
  DenseTable dense;
  dense.rows = static_cast<std::size_t>(table.rows());
  dense.cols = table.cols();
  dense.values.resize(dense.rows * dense.cols);
  double* out = dense.values.data();
  for (std::size_t r = 0; r < dense.rows; ++r) {
    for (std::size_t c = 0; c < dense.cols; ++c) *out++ = table.at(r, c);
  }
  return dense;
}

namespace {

constexpr const char* kReturnMsgFile = "ReturnMsg.txt";

// The job run to its tables, and what of them is kept.
JobResults completedJob(JobInputs inputs, KeptResults kept, const Cancellation* cancellation) {
  MemoryFileSystem files;
  files.files = std::move(inputs.files);
  // The run's own record and context: its memory account holds what its settings allow
  // ("maxMemoryMB", 2048 MB without one), whatever other runs of the process hold.
  RunState state;
  RunContext context;
  context.cancellation = cancellation;
  context.outputEvents = std::move(inputs.events);
  runToTables(state, context, files, inputs.modelname, inputs.tmax);
  JobResults results;
  results.finalState = std::move(context.runSolver.StateValues);
  results.events = std::move(context.outputEventTimes);
  results.steps = context.runSolver.steps;
  results.failedSteps = context.runSolver.failedSteps;
  results.evaluations = context.runSolver.evaluations;
  results.jacobians = context.runSolver.jacobians;
  if (kept == KeptResults::kAll) {
    // The tables the program writes, under the conditions it writes them.
    results.t = denseTable(state.TIME_POINTS);
    results.data = denseTable(state.RESULTS);
    if (state.HAS_LD > 0) results.light = denseTable(state.LD_CYCLE);
    if (state.HAS_TEMP > 0) results.temperature = denseTable(state.TEMP_CYCLE);
    if (!state.PETURBED_PARAMS.empty()) results.params = denseTable(state.PARAMETERS);
  }
  if (const auto message = files.files.find(kReturnMsgFile); message != files.files.end()) {
    results.returnMessage = message->second;
  }
  return results;
}

}  // namespace

JobOutcome runInProcess(JobInputs inputs, KeptResults kept, const Cancellation* cancellation) {
  JobOutcome outcome;
  try {
    // Copying the tables out may run out of memory too: inside the guard, it fails the job.
    std::optional<std::string> failure =
        failureOf([&] { outcome.results = completedJob(std::move(inputs), kept, cancellation); });
    if (failure) {
      outcome.results.reset();
      outcome.failure = std::move(*failure);
    }
  } catch (const Stopped& stop) {
    outcome.results.reset();
    outcome.stoppedBy = stop.signal;
  }
  return outcome;
}

ReadInputs readInputs(const JobInputs& inputs) {
  MemoryFileSystem files;
  files.files = inputs.files;
  RunState state;
  RunContext context;
  ReadInputs read;
  read.settings = ReadSettings(state, files);
  ModelFiles model = ReadModelFiles(state, context, files, inputs.modelname, inputs.tmax);
  ReadEnvironmentFiles(state, context, files);
  ReadPerturbationFiles(state, context, files, inputs.modelname);
  read.tmax = model.tmax;
  read.State_Vals = std::move(model.State_Vals);
  read.OPREQUIRED = std::move(state.OPREQUIRED);
  read.PARAM_VALS = std::move(state.PARAM_VALS);
  read.HAS_LD = state.HAS_LD;
  read.LD_DEF = denseTable(state.LD_DEF);
  read.HAS_TEMP = state.HAS_TEMP;
  read.TEMP_DEF = denseTable(state.TEMP_DEF);
  read.PARAM_PET = std::move(state.PARAM_PET);
  read.STATE_PET = std::move(state.STATE_PET);
  return read;
}

SeedTables readSeedInputs(const JobInputs& inputs, std::size_t n) {
  MemoryFileSystem files;
  files.files = inputs.files;
  RunState state;
  RunContext context;
  state.modelname = inputs.modelname;
  Seed seed = readSeed(state, context, files, n);
  SeedTables tables;
  tables.t = std::move(seed.guess.x);
  // The guess holds one column per time; the table one row per time.
  tables.y.rows = static_cast<std::size_t>(seed.guess.y.cols());
  tables.y.cols = n;
  tables.y.values.resize(tables.y.rows * n);
  for (std::size_t r = 0; r < tables.y.rows; ++r) {
    for (std::size_t c = 0; c < n; ++c) {
      tables.y.values[r * n + c] = seed.guess.y(Eigen::Index(c), Eigen::Index(r));
    }
  }
  return tables;
}

}  // namespace zelquin
