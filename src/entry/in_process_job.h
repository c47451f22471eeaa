// A job run in the caller's process: its inputs handed in as the texts the program reads
// from its working directory, its results taken from the run's tables at full precision
// instead of formatted into result files. The run is the program's own, from the readers to
// the trimmed tables, so the numbers are those the program writes; each job has a run state
// and a run context of its own, so jobs may run on several threads at once. Its memory
// account holds what its settings allow ("maxMemoryMB", 2048 MB without one): unlike the
// program's, it reads nothing of the process's limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "entry/run_context.h"
#include "entry/run_state.h"
#include "input/settings_reader.h"
#include "platform/cancellation.h"

namespace zelquin {

// The working directory of one job, in memory, and its command line.
struct JobInputs {
  std::map<std::string, std::string> files;  // file name -> its text
  std::string modelname;
  std::string tmax;  // the duration as the command line gives it
  // Events on the outputs to locate while the job integrates (RunState::outputEvents); they
  // change no row of the results.
  std::vector<OutputEvent> events{};
};

// A result table copied out, row-major: rows x cols values.
struct DenseTable {
  std::vector<double> values;
  std::size_t rows = 0;
  std::size_t cols = 0;
};

// What a completed job leaves: the tables the program writes (those it does not write are
// unset), the state the last span ended with, and the work of the solver calls.
struct JobResults {
  std::optional<DenseTable> t;            // Time.txt: one column
  std::optional<DenseTable> data;         // Data.txt: one column per output code
  std::optional<DenseTable> light;        // LD.txt, when the job had a light channel
  std::optional<DenseTable> temperature;  // Temp.txt, when it had a temperature schedule
  std::optional<DenseTable> params;       // ParamVals.txt's rows, when it perturbed parameters
  std::vector<double> finalState;
  // The events of JobInputs::events that the integrations found, in the order of time; kept
  // with either KeptResults.
  std::vector<OutputEventTime> events;
  std::uint64_t steps = 0;
  std::uint64_t failedSteps = 0;
  std::uint64_t evaluations = 0;
  std::uint64_t jacobians = 0;
  // What the run left in "ReturnMsg.txt" though it completed: a limit-cycle search's outcome.
  std::optional<std::string> returnMessage;
};

// Which of the results a caller keeps: all, or only the final state and the work counts.
enum class KeptResults { kAll, kFinal };

// A job's outcome: its results, or the message the program writes to "ReturnMsg.txt", or
// neither when it was stopped.
struct JobOutcome {
  std::optional<JobResults> results;
  std::string failure;
  int stoppedBy = 0;  // the signal number of the stop asked through the cancellation
};

// Runs the "run" job `inputs.modelname inputs.tmax` on `inputs.files`, which it consumes as
// the program consumes its working directory. Every failure, running out of memory while
// the results are copied out included, is the outcome's failure: nothing is thrown. A stop
// asked through `cancellation` (when given) ends the job where the program's would end,
// within a step, a Newton iteration of the search or a chunk of the seed read, with no
// results.
JobOutcome runInProcess(JobInputs inputs, KeptResults kept,
                        const Cancellation* cancellation = nullptr);

// A job's inputs as the program reads them, before anything runs.
struct ReadInputs {
  RunSettings settings;
  double tmax = 0;
  std::vector<double> OPREQUIRED;
  std::vector<double> PARAM_VALS;
  std::vector<double> State_Vals;
  int HAS_LD = 0;
  DenseTable LD_DEF;
  int HAS_TEMP = 0;
  DenseTable TEMP_DEF;
  std::vector<ParamPerturbation> PARAM_PET;
  std::vector<StatePerturbation> STATE_PET;
};

// Reads the inputs of `inputs.files` with the program's readers, in the program's order;
// fails with the program's message where the program's reading fails. The texts are read
// from a copy: nothing of `inputs` is consumed.
ReadInputs readInputs(const JobInputs& inputs);

// The seed of a limit-cycle search in `inputs.files` ("Time.txt" and "Data.txt"), read as the
// search reads it for `n` output codes: the times, and one row of n values per time.
struct SeedTables {
  std::vector<double> t;
  DenseTable y;
};
SeedTables readSeedInputs(const JobInputs& inputs, std::size_t n);

// A table copied out, every row of it.
DenseTable denseTable(const Table& table);

}  // namespace zelquin
