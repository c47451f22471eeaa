// The run state: the host's record of one job, which every routine of the job shares,
// handed by reference: the inputs as read, the schedules and perturbation records, what the
// latest model evaluation used and produced, and the result tables. Field names are the
// system's own. Every field starts empty; a fresh RunState is a fresh job. It holds values
// only: a copy has tables and vectors of its own (tables charged to a run's memory account
// are charged to it again).
//
// What a run is given and reports besides the record (its stop request, memory account,
// progress and result names) is its RunContext (entry/run_context.h); what the model keeps
// between evaluations is the Model's (model/model.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

struct RunState {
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
  std::optional<std::size_t> LD_idx;    // cursor of LD (1-based row of LD_DEF)
  std::optional<std::size_t> TEMP_idx;  // cursor of TEMP (1-based row of TEMP_DEF)
};

}  // namespace zelquin
