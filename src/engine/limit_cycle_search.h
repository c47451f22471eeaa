// The limit-cycle search: a periodic solution of the model over the time range of the seed
// that an earlier run left in "Time.txt" and "Data.txt", found with the boundary-value solver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/solver_dispatch.h"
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

// Reads the seed (failing outside the search when it cannot be read; see readSeed for why
// its files stay on disk until the outcome replaces them), empties `lastwarn`, runs `solver`
// on the seed with the model, the periodic condition and the model's jump times, and
// reports the outcome through ReturnMsg: the cycle when the solver returned with no
// warning, else the seed (a warning, or any failure inside the solve, whose message is
// dropped). A stop asked of the run is no failure of the solve: it passes through as
// Stopped, and nothing is reported. TIME_POINTS and RESULTS are replaced by the times and
// rows taken; returns the number of rows of TIME_POINTS.
std::uint64_t searchLimitCycle(RunState& state, FileSystem& files, const LimitCycleSolver& solver,
                               const BvpRunOptions& options, bvp::WarningRecord& lastwarn);

}  // namespace zelquin
