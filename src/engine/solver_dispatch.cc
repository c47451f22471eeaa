// The solver dispatch: one table of solver names, the spans integrated one after the other
// with the state perturbations applied between them, and the count of result rows.
#include "engine/solver_dispatch.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <utility>
#include <variant>

#include "engine/integrator_settings.h"
#include "engine/limit_cycle_search.h"
#include "engine/memory_limit_message.h"
#include "engine/output_events.h"
#include "engine/output_sampler.h"
#include "engine/pole_watch.h"
#include "engine/seed_files.h"
#include "engine/solver_table.h"
#include "engine/span_jumps.h"
#include "model/equations.h"
#include "model/jacobian.h"
#include "model/model.h"
#include "model/perturbations.h"
#include "platform/failure.h"
#include "platform/message_numbers.h"
#include "platform/messages.h"
#include "platform/quoted_text.h"

namespace zelquin {
namespace {

const std::array<SolverEntry, 8> kSolvers{{
    {"ode45", SolverKind::kIntegrator, &ode::ode45, true},
    {"ode23", SolverKind::kIntegrator, &ode::ode23, true},
    {"ode113", SolverKind::kIntegrator, &ode::ode113, true},
    {"ode23s", SolverKind::kIntegrator, &ode::ode23s},
    {"ode23t", SolverKind::kIntegrator, &ode::ode23t},
    {"ode23tb", SolverKind::kIntegrator, &ode::ode23tb},
    {"ode15s", SolverKind::kIntegrator, &ode::ode15s},
    {"bvp4c", SolverKind::kLimitCycle, {}, false, &bvp::bvp4c},
}};

// The one place that answers a name: the first entry whose name equals it exactly (whole
// text, case-sensitive). A name that is no solver's calls nothing, so the solution `r` that
// the span's end state is taken from is never set.
const SolverEntry& findSolver(std::span<const SolverEntry> table, const std::string& name) {
  const auto found = std::find_if(table.begin(), table.end(),
                                  [&name](const SolverEntry& entry) { return entry.name == name; });
  if (found != table.end()) return *found;
  std::string names;
  for (std::size_t k = 0; k < table.size(); ++k) {
    names += (k == 0 ? "" : k + 1 == table.size() ? " and " : ", ") + std::string(table[k].name);
  }
  throw Failure(messages::unsetValue(
      "r", "no solver is named " + quote(name) + " (the solvers are " + names +
               "), so no solver call gave the solution that a span ends with."));
}

// The values of one result row, over every table the sampler writes.
std::uint64_t rowValues(const RunState& state) {
  return state.RESULTS.cols() + state.TIME_POINTS.cols() + state.LD_CYCLE.cols() +
         state.TEMP_CYCLE.cols() + state.PARAMETERS.cols();
}

[[noreturn]] void failNotAvailable(const SolverEntry& solver) {
  throw Failure("The solver " + quote(solver.name) + " is not available in this version.");
}

}  // namespace

std::span<const SolverEntry> solverTable() { return kSolvers; }

std::uint64_t runSolverWith(std::span<const SolverEntry> table, RunState& state,
                            RunContext& context, FileSystem& files, const std::string& ODESolver,
                            const SolverOptions& options, const std::vector<TimeSpan>& timespans,
                            std::vector<double> StateValues) {
  // What every integrator call shares: the model and the sampler bound to the run state,
  // the settings, and the model's jump times (they do not change during the run). The
  // callables own the model between them, so that none outlives it.
  const auto model = std::make_shared<Model>(state);
  const ode::RightHandSide equationsOfRun = [model](double t, const Vector& y, Vector& dydt) {
    equations(*model, t, y, dydt, Outputs::kWhenSampled);
  };
  ode::OdeOptions odeOptions;
  // The tables keep what the sampler takes of each point; of the trajectory itself the
  // dispatch needs only the count and the end state.
  odeOptions.keepPoints = false;
  if (const auto* settings = std::get_if<OdeRunOptions>(&options)) {
    odeOptions.relTol = settings->relTol;
    odeOptions.absTol = settings->absTol;
    odeOptions.maxStep = settings->maxStep;
    odeOptions.refine = settings->refine;
  }
  // A stop asked of the run is noticed before every attempted step.
  odeOptions.cancellation = context.cancellation;
  // The implicit integrators take the model's own Jacobian; the explicit ones ignore it.
  odeOptions.jacobian = [model](double t, const Vector& y, Matrix& dfdy) {
    jacobian(*model, t, y, dfdy);
  };
  // The time of the latest point, for the message of a run that reaches its memory limit.
  double reached = timespans.empty() ? 0.0 : timespans.front().start;
  // Every point is checked against the one before for a pole of the model between them,
  // before it is sampled.
  PoleWatch poles;
  odeOptions.outputFcn = [&state, &reached, &poles](double t, const Vector& y,
                                                    ode::OutputFlag flag) {
    if (flag == ode::OutputFlag::kInit) poles.start(t, y, state.P);
    if (flag == ode::OutputFlag::kStep) poles.next(t, y, state.P);
    reached = t;
    return WriteData(state, t, flag);
  };
  // The events a caller asked for, located by every integrator call; none in a job.
  if (!context.outputEvents.empty()) {
    odeOptions.events = outputEvents(*model, context.outputEvents);
  }
  // Sorted once; each span gets those it can meet, so many spans do not cost spans x jumps.
  const std::vector<double> jumps = sortedJumps(modelBreakpoints(state));
  const MemoryBudget& memory = context.memory;
  // The warning record of the boundary-value solver, read after each search.
  bvp::WarningRecord lastwarn;

  std::uint64_t val = 0;
  for (std::size_t k = 0; k < timespans.size(); ++k) {
    const TimeSpan& span = timespans[k];
    // The perturbations due at the span's start, in the first span too.
    StateValues = state_t(*model, std::move(StateValues), span.start);

    const SolverEntry& solver = findSolver(table, ODESolver);
    if (solver.kind == SolverKind::kLimitCycle) {
      if (!solver.search) failNotAvailable(solver);
      const auto* settings = std::get_if<BvpRunOptions>(&options);
      if (settings == nullptr) {
        throw Failure("The solver " + quote(ODESolver) + " was given no boundary-value settings.");
      }
      // The seed's range is the search's; the span only tells when the search runs. A
      // second span finds the seed files gone, read by the first.
      if (k > 0 && (isSeedKept(context, kSeedTimesFile) ||
                    files.kind(kSeedTimesFile) == FileKind::kMissing)) {
        throw Failure(
            "The limit-cycle search reads its seed once, but the state perturbations "
            "of " +
            quote(state.modelname + ".stpt") + " cut the run into " +
            std::to_string(timespans.size()) +
            " spans: the first span's search read and deleted \"Time.txt\" and "
            "\"Data.txt\", and the span from " +
            numberText(span.start) + " h finds no seed.");
      }
      const std::uint64_t rows =
          searchLimitCycle(state, context, files, solver.search, *settings, lastwarn);
      if (state.RESULTS.rows() == 0) {
        throw Failure(
            "The limit-cycle search left no row to take the state from: \"Data.txt\" "
            "held no seed rows, and the search used the seed.");
      }
      const std::uint64_t lastRow = state.RESULTS.rows() - 1;
      // The state at the end of the span is the last row of r.
      StateValues.resize(state.RESULTS.cols());
      for (std::size_t c = 0; c < StateValues.size(); ++c) {
        StateValues[c] = state.RESULTS.at(lastRow, c);
      }
      val += rows;
      if (k > 0) val -= 1;
      continue;
    }
    if (!solver.integrate) failNotAvailable(solver);
    context.progress = {JobStage::kIntegrating, timespans.front().start, timespans.back().end};
    if (!std::holds_alternative<OdeRunOptions>(options)) {
      throw Failure("The solver " + quote(ODESolver) + " was given no integrator settings.");
    }
    // Where the integrator would first see the settings, they are checked in the user's words.
    if (k == 0) {
      const OdeRunOptions& settings = std::get<OdeRunOptions>(options);
      checkIntegratorSettings(settings);
      if (settings.beforeFirstCall) settings.beforeFirstCall();
    }
    // The call's points count against the run's memory as well as the tables do; either
    // growing past the limit ends the run with the time reached and what may need less.
    const ScopedRefusal refusal(memory, [&](const MemoryLimit& limit) {
      return memoryLimitMessage({solver.name, solver.explicitMethod, limit, timespans.front().start,
                                 timespans.back().end, reached, state.WriteData.NextRow.value_or(0),
                                 rowValues(state), odeOptions.maxStep.value_or(0),
                                 odeOptions.refine.value_or(1)});
    });
    MemoryCharge points(memory);
    odeOptions.beforeGrowth = [&reached, &points](double t, std::size_t bytes) {
      reached = t;
      // While the points move into the larger block, the old one is held as well.
      points.raiseTo(points.bytes() + bytes, 2 * points.bytes() + bytes);
    };
    const Vector y0 =
        Eigen::Map<const Vector>(StateValues.data(), Eigen::Index(StateValues.size()));
    odeOptions.breakpoints = jumpsOfSpan(jumps, span.start, span.end);
    const ode::OdeResult result =
        solver.integrate(equationsOfRun, span.start, span.end, y0, odeOptions);
    if (result.rows() == 0) {
      throw Failure("The solver " + quote(ODESolver) + " returned no solution for the span from " +
                    numberText(span.start) + " to " + numberText(span.end) + ".");
    }

    keepOutputEventTimes(context, result.events);
    context.runSolver.steps += result.stats.steps;
    context.runSolver.failedSteps += result.stats.failedSteps;
    context.runSolver.evaluations += result.stats.evaluations;
    context.runSolver.jacobians += result.stats.jacobians;
    // The end state goes on into the next span.
    StateValues = result.last;
    // Each call returns its start time, which the sampler wrote only once, in the first span.
    val += result.rows();
    if (k > 0) val -= 1;
  }
  context.runSolver.StateValues = std::move(StateValues);
  return val;
}

std::uint64_t runSolver(RunState& state, RunContext& context, FileSystem& files,
                        const std::string& ODESolver, const SolverOptions& options,
                        const std::vector<TimeSpan>& timespans, std::vector<double> StateValues) {
  return runSolverWith(solverTable(), state, context, files, ODESolver, options, timespans,
                       std::move(StateValues));
}

}  // namespace zelquin
