// The run state: the one record that every routine of a job shares, handed by reference.
// Field names are the system's own. Every field starts empty; a fresh RunState is a fresh job.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cancellation.h"
#include "platform/memory_budget.h"
#include "platform/table.h"
#include "platform/types.h"

namespace zelquin {

// One record of the model's ".pmpt" file: parameter `param` is changed by `size` (as `type`
// says) from time `on` (included) to `off` (excluded), or for ever when on > off.
struct ParamPerturbation {
  double param = 0;
  double on = 0;
  double off = 0;
  double size = 0;
  char type = 0;
};

// One record of the model's ".stpt" file: state `state` is changed by `size` at time `time`.
struct StatePerturbation {
  double state = 0;
  double time = 0;
  double size = 0;
  char type = 0;
};

// One integration span [start, end] of the run (end < start integrates backward).
struct TimeSpan {
  double start = 0;
  double end = 0;
};

// What an event on an output marks: its peaks and troughs (where its rate falls or rises
// through 0), or its crossings of a level upward (rise) or downward (fall).
enum class OutputEventKind { kPeak, kTrough, kRise, kFall };

// An event on output code `code` that a caller of the engine asks the integrators to locate.
struct OutputEvent {
  double code = 0;
  OutputEventKind kind = OutputEventKind::kPeak;
  double level = 0;  // of kRise and kFall
};

// Where an integration found one: the time, the event (its index in outputEvents) and the
// nine states there.
struct OutputEventTime {
  double time = 0;
  std::size_t event = 0;
  std::vector<double> state;
};

class OutputFile;  // platform/file_system.h

// Where a job is, for the message of one that is stopped.
enum class JobStage { kReading, kIntegrating, kSearching, kWriting };

struct RunState {
  // A stop asked from outside the run (a signal, another thread), polled at every attempted
  // step, every Newton iteration of the search and every chunk written. Null: the run cannot
  // be stopped.
  const Cancellation* cancellation = nullptr;
  // How far the job got: its stage and the range of times it covers (the run's, or the
  // seed's once the search has read it).
  struct {
    JobStage stage = JobStage::kReading;
    double from = 0;
    double to = 0;
  } progress;
  // The result names of the working directory as this run leaves them.
  struct {
    // The result files this run has put under their names, in order.
    std::vector<std::string> replaced;
    // The seed files read, which stay on disk until the outcome's files replace them, so
    // that a stopped search leaves its seed. A run that fails deletes those still here once
    // it has reported the failure, as a seed file is deleted once read.
    std::vector<std::string> seedKept;
    // A complete result not yet renamed over its name: the outcome's "Time.txt", waiting
    // for its "Data.txt". A run that fails puts it in place once it has reported the
    // failure; a stop drops it.
    std::shared_ptr<OutputFile> waiting;
    std::string waitingName;
  } results;

  // The bytes the run's tables and inputs may hold, and what they hold.
  MemoryBudget memory;
  // What the inputs kept for the run hold beside their tables: codes, parameters, initial
  // state, Vern lines and perturbation records.
  MemoryCharge heldInputs{memory};

  // The model's name from the command line: the base of the model's file names, kept so that
  // messages can name the file a bad record came from.
  std::string modelname;

  // The value text of the "envFile" setting; unset when "Settings.txt" has no such line.
  std::optional<std::string> ENVFILE;
  // Output codes from the model's ".ops" file, in file order.
  std::vector<double> OPREQUIRED;
  // Base parameter values; entry k-1 belongs to parameter k.
  std::vector<double> PARAM_VALS;

  // Light schedule: column 0 the time, columns 1.. one light value per channel.
  // HAS_LD = columns - 1 when "LD.txt" existed (0: times only, -1: no number), else 0.
  int HAS_LD = 0;
  Table LD_DEF;
  // Temperature schedule (time, temperature); HAS_TEMP = 1 when "Temp.txt" existed.
  int HAS_TEMP = 0;
  Table TEMP_DEF;
  // Lines of "Vern.txt", each with the line feed it had; HAS_VERN = 1 when it existed.
  int HAS_VERN = 0;
  std::vector<std::string> VERN_VALS;

  std::vector<ParamPerturbation> PARAM_PET;
  // The distinct perturbed parameter numbers, ascending.
  std::vector<double> PETURBED_PARAMS;
  std::vector<StatePerturbation> STATE_PET;

  // What the latest model evaluation used and produced.
  std::vector<double> LD_VAL;      // light values, one per channel; empty without LD
  std::optional<double> TEMP_VAL;  // temperature; unset without a temperature schedule
  std::vector<double> P;           // parameters with the perturbations in force
  std::vector<double> OUTPUT;      // one value per output code

  // Result tables, filled by the output sampler.
  Table RESULTS;      // one column per output code
  Table TIME_POINTS;  // one column
  Table LD_CYCLE;     // HAS_LD columns; created only when HAS_LD > 0
  Table TEMP_CYCLE;   // one column; created only when HAS_TEMP > 0
  Table PARAMETERS;   // one column per perturbed parameter

  // Events on the outputs to locate while the integrators run, and the ones found, in the
  // order of time (span after span). A job of the program asks for none; they change no row.
  // The found ones are not charged to `memory`: at most one per event and look (a Refine
  // point or step end), about 130 bytes each.
  std::vector<OutputEvent> outputEvents;
  std::vector<OutputEventTime> outputEventTimes;

  // Values that survive between calls of their one owning routine.
  struct {
    std::optional<std::size_t> NextRow;  // the row written last (1-based)
    std::optional<int> i;                // set by the first "init" call of the process
  } WriteData;
  struct {
    // What the output codes of the latest evaluation need, while OUTPUT is not yet set from
    // it (an evaluation that leaves its outputs to the sampler).
    struct {
      std::array<double, 9> y{};
      double L = 0;
      double Dark = 0;
      double y6P4 = 0;
      double y3P16 = 0;
      bool outputsDue = false;
    } latest;
  } equations;
  struct {
    // What the solver calls reported beyond the tables, for a caller in the same process:
    // the state the last span ended with, and the work of all spans together.
    std::vector<double> StateValues;
    std::uint64_t steps = 0;        // accepted steps
    std::uint64_t failedSteps = 0;  // rejected attempts
    std::uint64_t evaluations = 0;  // model evaluations, those for output included
    std::uint64_t jacobians = 0;    // Jacobians formed
  } runSolver;
  std::optional<std::size_t> LD_idx;    // cursor of LD (1-based row of LD_DEF)
  std::optional<std::size_t> TEMP_idx;  // cursor of TEMP (1-based row of TEMP_DEF)
};

}  // namespace zelquin
