// The limit-cycle search: a periodic solution of the model over the time range of the seed
// that an earlier run left in "Time.txt" and "Data.txt", found with the boundary-value solver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/solver_dispatch.h"
#include "entry/run_context.h"
#include "entry/run_state.h"
#include "platform/file_system.h"
#include "platform/types.h"
#include "solvers/bvp_solver.h"

namespace zelquin {

// sol = solver(f, bc, solinit, options, warnings), as bvp::bvp4c is called.
using LimitCycleSolver = std::function<bvp::BvpSolution(
    const ode::RightHandSide& f, const bvp::BoundaryConditions& bc, const bvp::BvpGuess& solinit,
    const bvp::BvpOptions& options, bvp::WarningRecord& warnings)>;

// The periodic condition: f = ya - yb, n residuals.
void bc(const Vector& ya, const Vector& yb, Vector& f);

// Its Jacobians: dBCdya = the n x n identity, dBCdyb = minus it.
void bcjac(std::size_t n, Matrix& dBCdya, Matrix& dBCdyb);

// What one search gave: the status message of ReturnMsg, and the cycle when one was found.
struct LimitCycleOutcome {
  std::string_view status;
  std::optional<bvp::BvpSolution> cycle;
};

// The search itself, without files: empties `lastwarn`, runs `solver` on `rinit` with the
// model, the periodic condition and the model's jump times (NMax the setting's text; as the
// conditions the seed meets, for a seed far off the cycle, its first state held), and
// gives the outcome: the cycle when the solver returned with no warning; none after a
// warning, or any failure inside the solve (whose message is dropped). The solve's storage
// is charged to the run's memory while it lasts; a stop asked of the run passes through.
LimitCycleOutcome findLimitCycle(RunState& state, RunContext& context, const bvp::BvpGuess& rinit,
                                 const LimitCycleSolver& solver, const std::string& NMax,
                                 bvp::WarningRecord& lastwarn);

// Reads the seed (failing outside the search when it cannot be read; see readSeed for why
// its files stay on disk until the outcome replaces them), searches (findLimitCycle) and
// reports the outcome through ReturnMsg: the cycle when the solver returned with no
// warning, else the seed. A stop asked of the run is no failure of the solve: it passes
// through as Stopped, and nothing is reported. TIME_POINTS and RESULTS are replaced by the
// times and rows taken; returns the number of rows of TIME_POINTS.
std::uint64_t searchLimitCycle(RunState& state, RunContext& context, FileSystem& files,
                               const LimitCycleSolver& solver, const BvpRunOptions& options,
                               bvp::WarningRecord& lastwarn);

}  // namespace zelquin
