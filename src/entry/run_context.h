// What one run is given and what it reports besides the host's record (the run state): the
// stop request and the memory account its caller gives it, the events on outputs it is asked
// to locate, how far it got, what it did to the result names of its directory, and what its
// solver calls reported beyond the tables. One per run, made by whoever runs the job (the
// program's entry, an in-process caller) and handed by reference, beside the run state, to
// the routines that need it. Besides the two and the model's stores (model/model.h, made
// per engine call), nothing of a run lives anywhere: runs on several threads at once share
// nothing but the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/cancellation.h"
#include "platform/memory_budget.h"

namespace zelquin {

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

struct RunContext {
  RunContext() = default;
  // A context is one run's: a copy would share its account and charge its inputs twice.
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;
  RunContext(RunContext&&) = default;
  RunContext& operator=(RunContext&&) = default;

  // --- Given by the caller, before the run.

  // A stop asked from outside the run (a signal, another thread), polled at every attempted
  // step, every Newton iteration of the search and every chunk written. Null: the run cannot
  // be stopped.
  const Cancellation* cancellation = nullptr;
  // The most the run's memory account may hold, whatever its settings ask: what the
  // process's resource limits leave, for the program (processMemoryLimit); no limit for a
  // caller that sets none, whose runs then hold what their settings allow.
  MemoryLimit memoryCeiling{MemoryBudget::kUnlimited};
  // Events on the outputs for the integrators to locate. A job of the program asks for
  // none; they change no row.
  std::vector<OutputEvent> outputEvents;

  // --- Kept by the run.

  // The run's memory account: the bytes its tables, inputs and solver storage may hold (its
  // settings' limit, at most memoryCeiling, once "Settings.txt" is read), and what they hold.
  MemoryBudget memory;
  // What the inputs kept for the run hold beside their tables: codes, parameters, initial
  // state, Vern lines and perturbation records.
  MemoryCharge heldInputs{memory};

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

  // --- Reported by the run, for a caller in the same process.

  // The events of outputEvents found, in the order of time (span after span). They are not
  // charged to `memory`: at most one per event and look (a Refine point or step end), about
  // 130 bytes each.
  std::vector<OutputEventTime> outputEventTimes;
  // What the solver calls reported beyond the tables: the state the last span ended with,
  // and the work of all spans together.
  struct {
    std::vector<double> StateValues;
    std::uint64_t steps = 0;        // accepted steps
    std::uint64_t failedSteps = 0;  // rejected attempts
    std::uint64_t evaluations = 0;  // model evaluations, those for output included
    std::uint64_t jacobians = 0;    // Jacobians formed
  } runSolver;
};

}  // namespace zelquin
