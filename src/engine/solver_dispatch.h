// The solver dispatch: integrates the model span by span with the named solver.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "entry/run_context.h"
#include "entry/run_state.h"
#include "platform/file_system.h"

namespace zelquin {

// Where an integrator setting was written, so that a value the integrators cannot take is
// refused in the user's words: the file, the key and the value's text as written.
struct SettingSource {
  std::string file;  // "Settings.txt"
  std::string key;   // "relt"
  std::string text;  // "abc"
};

// The integrator options the run driver builds from the settings (the output function,
// WriteData, is installed by the dispatch). A value with a source is checked against it
// before the first integrator call; one without is left to the integrator's own checks.
struct OdeRunOptions {
  double refine = 1;
  double maxStep = 0;
  double relTol = 0;
  double absTol = 0;
  std::optional<SettingSource> refineSource = std::nullopt;
  std::optional<SettingSource> maxStepSource = std::nullopt;
  std::optional<SettingSource> relTolSource = std::nullopt;
  std::optional<SettingSource> absTolSource = std::nullopt;
  // Called once just before the first integrator call, after every check of the run: the
  // run driver charges the planned tables to the run's memory there, so that tables that
  // could never fit end the run only where nothing else would have ended it first.
  std::function<void()> beforeFirstCall = {};
};

// The boundary-value options: the Jacobians of the periodic condition (bcjac) are implied;
// NMax is the setting's text, unconverted.
struct BvpRunOptions {
  std::string NMax;
};

using SolverOptions = std::variant<OdeRunOptions, BvpRunOptions>;

// Integrates every span in order with the solver named `ODESolver`, applying the state
// perturbations due at each span's start; returns the number of result rows (ubound). The
// run's stop request, memory account and progress are in `context`, and so is what the
// solver calls report beyond the tables (runSolver). The integrators also locate the events
// of context.outputEvents (output_events.h) and append them to context.outputEventTimes;
// each span's integration looks afresh, so a change of sign across a state perturbation is
// none. The limit-cycle search locates none.
std::uint64_t runSolver(RunState& state, RunContext& context, FileSystem& files,
                        const std::string& ODESolver, const SolverOptions& options,
                        const std::vector<TimeSpan>& timespans, std::vector<double> StateValues);

}  // namespace zelquin
