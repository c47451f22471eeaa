// The solver dispatch: integrates the model span by span with the named solver.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "entry/run_state.h"
#include "platform/file_system.h"

namespace zelquin {

// The integrator options the run driver builds from the settings (the output function,
// WriteData, is installed by the dispatch).
struct OdeRunOptions {
  double refine = 1;
  double maxStep = 0;
  double relTol = 0;
  double absTol = 0;
};

// The boundary-value options: the Jacobians of the periodic condition (bcjac) are implied;
// NMax is the setting's text, unconverted.
struct BvpRunOptions {
  std::string NMax;
};

using SolverOptions = std::variant<OdeRunOptions, BvpRunOptions>;

// Integrates every span in order with the solver named `ODESolver`, applying the state
// perturbations due at each span's start; returns the number of result rows (ubound).
std::uint64_t runSolver(RunState& state, FileSystem& files, const std::string& ODESolver,
                        const SolverOptions& options, const std::vector<TimeSpan>& timespans,
                        std::vector<double> StateValues);

}  // namespace zelquin
