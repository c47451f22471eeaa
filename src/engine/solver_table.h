// The names the solver dispatch answers to, and the dispatch over a given table: the seam
// through which the dispatch can be driven with integrators of one's own.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/limit_cycle_search.h"
#include "engine/solver_dispatch.h"
#include "entry/run_context.h"
#include "entry/run_state.h"
#include "platform/file_system.h"
#include "platform/types.h"
#include "solvers/ode_solver.h"

namespace zelquin {

// (t, r) = integrator(f, t0, tf, y0, options), as the suite's integrators are called.
using Integrator = std::function<ode::OdeResult(const ode::RightHandSide& f, double t0, double tf,
                                                const Vector& y0, const ode::OdeOptions& options)>;

enum class SolverKind {
  kIntegrator,  // integrates each span, sampling through WriteData
  kLimitCycle,  // the boundary-value search for a periodic solution
};

// One name of the table. An entry without its solver (an integrator, or the boundary-value
// solver of the limit-cycle search) is a name whose solver this version does not have.
struct SolverEntry {
  std::string_view name;
  SolverKind kind = SolverKind::kIntegrator;
  Integrator integrate;
  // An explicit method, whose steps stay as short as stability demands on a stiff problem:
  // a run that fills its memory with them is told that a stiff solver may do.
  bool explicitMethod = false;
  // The boundary-value solver of a kLimitCycle entry.
  LimitCycleSolver search = {};
};

// The eight names in the order they are compared: ode45, ode23, ode113, ode23s, ode23t,
// ode23tb, ode15s, bvp4c.
std::span<const SolverEntry> solverTable();

// runSolver over `table` instead of the built-in one.
std::uint64_t runSolverWith(std::span<const SolverEntry> table, RunState& state,
                            RunContext& context, FileSystem& files, const std::string& ODESolver,
                            const SolverOptions& options, const std::vector<TimeSpan>& timespans,
                            std::vector<double> StateValues);

}  // namespace zelquin
