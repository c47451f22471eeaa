// The limit-cycle search: the seed read, the solver called on it inside the one guard below
// the entry's, the outcome reported, and the cycle or the seed made the run's tables.
#include "engine/limit_cycle_search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/seed_files.h"
#include "engine/span_jumps.h"
#include "model/equations.h"
#include "model/jacobian.h"
#include "model/model.h"
#include "model/perturbations.h"
#include "platform/failure.h"
#include "platform/memory_budget.h"
#include "platform/messages.h"
#include "platform/return_message.h"
#include "platform/table.h"

namespace zelquin {
namespace {

std::string solveTooLarge(const MemoryLimit& limit) {
  return "The limit-cycle search needs more memory for its mesh than the run's limit of " +
         limitText(limit) + " leaves." + raiseLimitAdvice(limit);
}

std::string tablesTooLarge(const MemoryLimit& limit) {
  return "The times and rows of the limit-cycle search do not fit in the run's memory limit "
         "of " +
         limitText(limit) + "." + raiseLimitAdvice(limit);
}

// The model's jump times that the seed's range can meet (none for a range without finite
// ends: the solver refuses such a seed anyway).
std::vector<double> jumpsOfSeed(const RunState& state, const std::vector<double>& x) {
  if (x.empty() || !std::isfinite(x.front()) || !std::isfinite(x.back())) return {};
  return jumpsOfSpan(sortedJumps(modelBreakpoints(state)), x.front(), x.back());
}

// Checks what the solver returned before the tables are made from it: a mesh with one
// column of n values per point.
void checkSolution(const bvp::BvpSolution& solution, std::size_t n) {
  if (solution.y.rows() != Eigen::Index(n) ||
      solution.y.cols() != Eigen::Index(solution.x.size())) {
    throw Failure("The boundary-value solver returned " + std::to_string(solution.x.size()) +
                  " mesh times and a solution of " + std::to_string(solution.y.rows()) + " x " +
                  std::to_string(solution.y.cols()) + " values.");
  }
}

// TIME_POINTS = x, RESULTS = the transpose of y (one row per time), charged to `memory`.
void takeTables(RunState& state, const MemoryBudget& memory, const std::vector<double>& x,
                const Matrix& y) {
  // The planned zero tables go first: their rows are replaced, not added to.
  state.TIME_POINTS = Table();
  state.RESULTS = Table();
  const ScopedRefusal refusal(memory, tablesTooLarge);
  Table times(x.size(), 1, memory);
  Table results(std::size_t(y.cols()), std::size_t(y.rows()), memory);
  for (std::size_t k = 0; k < x.size(); ++k) times.setRow(k, std::span<const double>(&x[k], 1));
  std::vector<double> row(std::size_t(y.rows()));
  for (Eigen::Index k = 0; k < y.cols(); ++k) {
    for (Eigen::Index c = 0; c < y.rows(); ++c) row[std::size_t(c)] = y(c, k);
    results.setRow(std::size_t(k), row);
  }
  state.TIME_POINTS = std::move(times);
  state.RESULTS = std::move(results);
}

}  // namespace

void bc(const Vector& ya, const Vector& yb, Vector& f) { f = ya - yb; }

void bcjac(std::size_t n, Matrix& dBCdya, Matrix& dBCdyb) {
  dBCdya = Matrix::Identity(Eigen::Index(n), Eigen::Index(n));
  dBCdyb = -Matrix::Identity(Eigen::Index(n), Eigen::Index(n));
}

LimitCycleOutcome findLimitCycle(RunState& state, RunContext& context, const bvp::BvpGuess& rinit,
                                 const LimitCycleSolver& solver, const std::string& NMax,
                                 bvp::WarningRecord& lastwarn) {
  // A jump of the model at the range's end belongs to what follows the range: the cycle
  // ends with the inputs in force just before it (the solver takes the value at a jump
  // from the jump on, and would find the last interval out of step with the model).
  const std::vector<double> jumps = jumpsOfSeed(state, rinit.x);
  const double end = rinit.x.empty() ? 0 : rinit.x.back();
  const bool jumpAtEnd =
      !rinit.x.empty() && std::find(jumps.begin(), jumps.end(), end) != jumps.end();
  const double beforeEnd = std::nextafter(end, -std::numeric_limits<double>::infinity());
  const auto modelTime = [=](double t) { return jumpAtEnd && t == end ? beforeEnd : t; };

  // The callables own the model between them, so that none outlives it.
  const auto model = std::make_shared<Model>(state);
  const ode::RightHandSide f = [model, modelTime](double t, const Vector& y, Vector& dydt) {
    equations(*model, modelTime(t), y, dydt);
  };
  bvp::BvpOptions bvpOptions;
  bvpOptions.nMax = NMax;
  // n is taken from the output codes at each call, as the seed's width was.
  bvpOptions.bcJacobian = [&state](const Vector& /*ya*/, const Vector& /*yb*/, Matrix& dBCdya,
                                   Matrix& dBCdyb) {
    bcjac(state.OPREQUIRED.size(), dBCdya, dBCdyb);
  };
  bvpOptions.jacobian = [model, modelTime](double t, const Vector& y, Matrix& dfdy) {
    jacobian(*model, modelTime(t), y, dfdy);
  };
  bvpOptions.breakpoints = jumps;
  // A stop asked of the run is noticed in every Newton iteration; it ends the run, so the
  // guard below lets it through (it is no failure of the search).
  bvpOptions.cancellation = context.cancellation;
  // The seed is a run from its first state: it meets the conditions of that start.
  const Vector seedStart = rinit.y.cols() > 0 ? Vector(rinit.y.col(0)) : Vector();
  bvpOptions.startConditions = [&seedStart](const Vector& ya, const Vector& /*yb*/, Vector& g) {
    g = ya - seedStart;
  };
  bvpOptions.startJacobian = [&state](const Vector& /*ya*/, const Vector& /*yb*/, Matrix& Ba,
                                      Matrix& Bb) {
    const auto n = Eigen::Index(state.OPREQUIRED.size());
    Ba = Matrix::Identity(n, n);
    Bb = Matrix::Zero(n, n);
  };
  MemoryCharge solveCharge(context.memory);
  bvpOptions.beforeGrowth = [&solveCharge](std::size_t bytes) { solveCharge.add(bytes); };

  // Only a warning raised during the search counts.
  lastwarn.clear();
  LimitCycleOutcome outcome{messages::kLimitCycleNotFound, std::nullopt};
  try {
    const ScopedRefusal refusal(context.memory, solveTooLarge);
    if (rinit.y.cols() != Eigen::Index(rinit.x.size())) {
      throw Failure("The seed has " + std::to_string(rinit.x.size()) + " times but " +
                    std::to_string(rinit.y.cols()) + " rows.");
    }
    bvp::BvpSolution solution = solver(f, bc, rinit, bvpOptions, lastwarn);
    checkSolution(solution, state.OPREQUIRED.size());
    const std::string msgid = lastwarn.identifier;
    if (!msgid.empty()) {
      outcome.status = messages::kLimitCycleNotConverged;
    } else {
      outcome.status = messages::kLimitCycleFound;
      outcome.cycle = std::move(solution);
    }
  } catch (const Failure&) {
    // The failure's own message is dropped; the run goes on with the seed.
    outcome.cycle.reset();
  } catch (const std::bad_alloc&) {
    outcome.cycle.reset();
  }
  // What the solve held is given back as the charge goes; the cycle kept is counted by the
  // tables made from it.
  return outcome;
}

std::uint64_t searchLimitCycle(RunState& state, RunContext& context, FileSystem& files,
                               const LimitCycleSolver& solver, const BvpRunOptions& options,
                               bvp::WarningRecord& lastwarn) {
  // Failures of the reading are not caught: they end the run.
  const Seed seed = readSeed(state, context, files, state.OPREQUIRED.size());
  const bvp::BvpGuess& rinit = seed.guess;
  context.progress = {JobStage::kSearching, rinit.x.empty() ? 0 : rinit.x.front(),
                      rinit.x.empty() ? 0 : rinit.x.back()};
  const LimitCycleOutcome lc =
      findLimitCycle(state, context, rinit, solver, options.NMax, lastwarn);
  // The status is written outside the guard: a file that cannot be written ends the run
  // with its own message, as it would anywhere else, instead of passing for a failed search.
  ReturnMsg(files, std::string(lc.status));
  if (lc.cycle) {
    takeTables(state, context.memory, lc.cycle->x, lc.cycle->y);
  } else {
    takeTables(state, context.memory, rinit.x, rinit.y);
  }
  return state.TIME_POINTS.rows();
}

}  // namespace zelquin
