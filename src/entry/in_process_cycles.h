// The model's cycles for a job held in memory: the seed of a limit-cycle search given as
// numbers, and the free cycle, the Floquet multipliers and the phase response of a job's
// model, each on a run state of its own that holds the job's inputs as the run reads them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/model_cycles.h"
#include "entry/in_process_job.h"
#include "platform/cancellation.h"
#include "solvers/bvp/free_cycle.h"
#include "solvers/floquet.h"

namespace zelquin {

// What one of the calls below gives: its value, or the message of the failure that ended
// it, or neither when it was stopped through its cancellation.
template <class Value>
struct InProcessOutcome {
  std::optional<Value> value;
  std::string failure;
  int stoppedBy = 0;  // the signal number of the stop
};

// Adds the seed files "Time.txt" and "Data.txt" of the times `t` and the rows of `seed`
// (one per time) to `files`, each number in the shortest text that reads back as the same
// double: a limit-cycle search then starts from exactly these numbers.
void addSeedFiles(std::map<std::string, std::string>& files, const std::vector<double>& t,
                  const DenseTable& seed);

// The free cycle of the job's model (freeCycleOfModel) from the seed's rows of nine states.
// The job's inputs are read as the run reads them (its memory limit included), and the
// failures of the reading and the refusals of freeCycleOfModel are the outcome's failure;
// what happens in the search is the cycle's outcome.
InProcessOutcome<bvp::FreeCycle> freeCycleInProcess(JobInputs inputs, const SeedTables& seed,
                                                    double period,
                                                    const bvp::FreeCycleOptions& options,
                                                    const Cancellation* cancellation);

// The Floquet multipliers of the job's model (floquetOfModel) over [t0, t0 + period] from
// the nine states y0.
InProcessOutcome<ode::Floquet> floquetInProcess(JobInputs inputs, double t0, double period,
                                                const std::vector<double>& y0,
                                                const ode::FloquetOptions& options,
                                                const Cancellation* cancellation);

// The phase response of the job's model (phaseResponseOfModel) along its free cycle through
// the nine states y0 at t0 over `period`.
InProcessOutcome<ModelPhaseResponse> phaseResponseInProcess(
    JobInputs inputs, double t0, double period, const std::vector<double>& y0,
    const ode::PhaseResponseOptions& options, const Cancellation* cancellation);

}  // namespace zelquin
