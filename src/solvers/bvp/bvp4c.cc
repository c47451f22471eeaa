// The boundary-value solver: collocation on a sequence of meshes until the residual meets
// the tolerance, for problems with and without unknown parameters.
#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "solvers/bvp/block_bidiagonal_lu.h"
#include "solvers/bvp/bvp_messages.h"
#include "solvers/bvp/bvp_problem.h"
#include "solvers/bvp/collocation.h"
#include "solvers/bvp/collocation_newton.h"
#include "solvers/bvp/nmax_text.h"
#include "solvers/bvp/residual_control.h"
#include "solvers/bvp/seed_continuation.h"
#include "solvers/bvp/seed_mesh.h"
#include "solvers/bvp_solver.h"

namespace zelquin::bvp {

namespace {

// Newton passes on one mesh while the iteration has not settled and its residuals are met,
// or a finer mesh would have too many points.
constexpr int kMaxExtraPasses = 2;
// A bound on the meshes of one solve, against a mesh that refines and coarsens in turn.
constexpr std::size_t kMaxMeshes = 100;
// Meshes in a row made from iterates that Newton has not settled, each at most twice the
// one before: then the iteration is taken not to converge (a failure, as on a mesh whose
// residuals are met while the iterate still moves).
constexpr int kMaxUnsettledMeshes = 3;
// An unsettled iterate's residuals are capped below the threshold at which an interval is
// divided into three (100 relTol), so that its intervals are at most halved.
constexpr double kHalveOnly = 10;
// The residual predicted for the merged intervals of a coarser mesh, in relTol, and the
// rounds of coarsening after a solution meets the tolerance.
constexpr double kCoarsenTarget = 0.1;
constexpr int kMaxCoarsenings = 6;

void checkTolerance(const char* option, double value) {
  if (!(value > 0) || !std::isfinite(value)) {
    throw Failure(messages::invalidTolerance(option, value));
  }
}

// Tells the caller before the storage for more mesh points is made.
class StorageBudget {
 public:
  StorageBudget(const std::function<void(std::size_t)>& beforeGrowth, Eigen::Index n,
                Eigen::Index k)
      : beforeGrowth_(beforeGrowth),
        bytesPerPoint_(3 * collocationBytesPerPoint(n) + BlockBidiagonalLu::bytesPerInterval(n, k) +
                       std::size_t(4 * n + 2) * sizeof(double) + sizeof(char)) {}

  void reserve(std::size_t points) {
    if (points <= reserved_) return;
    if (beforeGrowth_) beforeGrowth_((points - reserved_) * bytesPerPoint_);
    reserved_ = points;
  }

 private:
  const std::function<void(std::size_t)>& beforeGrowth_;
  std::size_t bytesPerPoint_;
  std::size_t reserved_ = 0;
};

BvpSolution result(const Mesh& mesh, const Collocation& c, const BvpStats& stats,
                   double maxResidual) {
  BvpSolution solution;
  solution.x = mesh.x;
  solution.y = c.y;
  solution.yp = c.right;
  solution.p = c.p;
  solution.stats = stats;
  solution.stats.maxResidual = maxResidual;
  return solution;
}

// What both call forms check before anything is evaluated: the options, and the seed's
// first mesh and values.
struct Start {
  std::size_t nMax = 0;
  Mesh mesh;
  Collocation current;
};

Start start(const BvpGuess& solinit, const BvpOptions& options) {
  checkTolerance("RelTol", options.relTol);
  checkTolerance("AbsTol", options.absTol);
  Start s;
  s.nMax = readNMax(options.nMax);
  seedMesh(solinit, options.breakpoints, s.mesh, s.current.y);
  if (!solinit.p.allFinite()) throw Failure(std::string(messages::kParametersNotFinite));
  s.current.p = solinit.p;
  return s;
}

// Newton on the seed's mesh. When it does not settle from the seed: the continuation from
// the seed (seed_continuation), then Newton's passes to the tolerance from where it ends.
// When the continuation does not reach the problem, the first attempt stands: its failure,
// or its unsettled iterate in `current`.
bool solveFirstMesh(BvpProblem& problem, const Mesh& mesh, const NewtonSettings& settings,
                    Collocation& current, Collocation& trial, BlockBidiagonalLu& lu,
                    BvpStats& stats) {
  const Collocation seed = current;
  std::exception_ptr failure;
  try {
    if (solveCollocation(problem, mesh, settings, current, trial, lu, stats)) return true;
  } catch (const Failure&) {
    failure = std::current_exception();
  }
  Collocation along;
  if (continueFromSeed(problem, mesh, settings, seed, along, trial, lu, stats)) {
    current = std::move(along);
    for (int pass = 0; pass <= kMaxExtraPasses; ++pass) {
      if (solveCollocation(problem, mesh, settings, current, trial, lu, stats)) return true;
    }
    return false;
  }
  if (failure) std::rethrow_exception(failure);
  return false;
}

// Fewer points where the tolerance allows, once a mesh meets it: a coarser mesh
// (coarsenMesh, the residual predicted at most a tenth of the tolerance), solved from the
// values at its nodes, is kept when Newton settles on it and its residuals still meet the
// tolerance; then the same again from it, while each round gives up a tenth of the points
// or more. A coarser mesh that fails is tried once more with an eighth of the prediction,
// then the finer one stands. Newton's failures on a coarser mesh are no failure of the
// solve: the finer mesh's solution is returned.
void coarsen(BvpProblem& problem, const BvpOptions& options, const NewtonSettings& settings,
             Mesh& mesh, Collocation& current, std::vector<double>& residuals, double& maxResidual,
             Collocation& trial, BlockBidiagonalLu& lu, BvpStats& stats) {
  double target = kCoarsenTarget * options.relTol;
  Mesh coarse;
  Collocation candidate;
  for (int round = 0; round < kMaxCoarsenings; ++round) {
    if (!coarsenMesh(mesh, current, residuals, target, coarse, candidate.y)) return;
    if (coarse.points() * 10 > mesh.points() * 9) return;
    candidate.p = current.p;
    ++stats.meshes;
    bool settled = false;
    std::vector<double> coarseResiduals;
    try {
      settled = solveCollocation(problem, coarse, settings, candidate, trial, lu, stats);
      if (settled) {
        coarseResiduals =
            intervalResiduals(problem, coarse, candidate, options.relTol, options.absTol);
      }
    } catch (const Failure&) {
      settled = false;
    }
    const double coarseMax =
        settled ? *std::max_element(coarseResiduals.begin(), coarseResiduals.end()) : 0;
    if (!settled || !(coarseMax <= options.relTol)) {
      if (target < kCoarsenTarget * options.relTol) return;
      target /= 8;
      continue;
    }
    std::swap(mesh, coarse);
    std::swap(current, candidate);
    residuals = std::move(coarseResiduals);
    maxResidual = coarseMax;
  }
}

// The phases, mesh after mesh:
//   1. Newton's iteration on the collocation equations of the mesh (collocation_newton);
//      on the seed's mesh, when it does not settle from the seed, the continuation from
//      the seed first (seed_continuation);
//   2. the residual of the cubic on every interval (residual_control);
//   3. when every residual meets the tolerance and Newton has settled, the coarser meshes
//      the tolerance allows, and done; else
//   4. the next mesh: intervals divided where the residual is too large, nodes removed
//      where it is far below need, unless NMax, the shortest interval or the count of
//      meshes ends the solve with a warning. The residuals of an iterate that Newton has
//      not settled say little about the mesh the solution needs: meshes made from them only
//      halve intervals, and after a few such meshes in a row the solve fails.
BvpSolution solveOnMeshes(BvpProblem& problem, const BvpOptions& options, Start& s, BvpStats& stats,
                          WarningRecord& warnings) {
  const std::size_t nMax = s.nMax;
  Mesh& mesh = s.mesh;
  Collocation& current = s.current;
  Collocation trial;
  StorageBudget budget(options.beforeGrowth, problem.n(), problem.k());
  BlockBidiagonalLu lu;
  const NewtonSettings settings{options.relTol, options.absTol, options.cancellation};
  Mesh next;
  Matrix nextY;
  int extraPasses = 0;
  int unsettledMeshes = 0;  // meshes in a row made from iterates Newton had not settled
  for (bool first = true;; first = false) {
    budget.reserve(mesh.points());
    ++stats.meshes;
    const bool converged =
        first ? solveFirstMesh(problem, mesh, settings, current, trial, lu, stats)
              : solveCollocation(problem, mesh, settings, current, trial, lu, stats);
    std::vector<double> residuals =
        intervalResiduals(problem, mesh, current, options.relTol, options.absTol);
    double maxResidual = *std::max_element(residuals.begin(), residuals.end());
    if (!std::isfinite(maxResidual)) throw Failure(messages::residualNotFinite(mesh.points()));
    const auto warn = [&](std::string_view id, std::string message) {
      warnings.identifier = std::string(id);
      warnings.message = std::move(message);
      return result(mesh, current, stats, maxResidual);
    };
    if (maxResidual <= options.relTol) {
      if (converged) {
        coarsen(problem, options, settings, mesh, current, residuals, maxResidual, trial, lu,
                stats);
        return result(mesh, current, stats, maxResidual);
      }
      // The residuals are met but the iterate still moves: go on from it on this mesh.
      if (++extraPasses > kMaxExtraPasses) {
        throw Failure(messages::newtonNotConverged(mesh.points()));
      }
      continue;
    }
    if (stats.meshes >= kMaxMeshes) {
      return warn(messages::kMeshesExhaustedId,
                  messages::meshesExhausted(stats.meshes, mesh.points(), maxResidual));
    }
    if (!converged) {
      if (unsettledMeshes >= kMaxUnsettledMeshes) {
        throw Failure(messages::newtonNotConverged(mesh.points()));
      }
      for (double& r : residuals) r = std::min(r, kHalveOnly * options.relTol);
    }
    switch (
        redistributeMesh(mesh, current, residuals, options.relTol, nMax, converged, next, nextY)) {
      case MeshChange::kNewMesh:
        break;
      case MeshChange::kTooManyPoints:
        // Residuals of an iterate that still moves say little about the mesh the solution
        // needs: a seed of more points than NMax (a finely sampled run) would be given up
        // on its first Newton pass. Go on from it on this mesh first.
        if (!converged && ++extraPasses <= kMaxExtraPasses) continue;
        return warn(messages::kNMaxExceededId,
                    messages::nMaxExceeded(nMax, mesh.points(), maxResidual));
      case MeshChange::kTooShort:
        return warn(messages::kMeshTooFineId, messages::meshTooFine(mesh.points(), maxResidual));
    }
    budget.reserve(next.points());
    std::swap(mesh, next);
    current.y = std::move(nextY);
    extraPasses = 0;
    unsettledMeshes = converged ? 0 : unsettledMeshes + 1;
  }
}

}  // namespace

BvpSolution bvp4c(const RightHandSide& f, const BoundaryConditions& bc, const BvpGuess& solinit,
                  const BvpOptions& options, WarningRecord& warnings) {
  Start s = start(solinit, options);
  if (s.current.p.size() > 0) {
    throw Failure(messages::parametersWithoutFunctions(std::size_t(s.current.p.size())));
  }
  BvpStats stats;
  BvpProblem problem(f, bc, options, s.current.y.rows(), stats);
  return solveOnMeshes(problem, options, s, stats, warnings);
}

BvpSolution bvp4cWithParameters(const ParametricRightHandSide& f,
                                const ParametricBoundaryConditions& bc, const BvpGuess& solinit,
                                const BvpOptions& options, WarningRecord& warnings) {
  Start s = start(solinit, options);
  BvpStats stats;
  BvpProblem problem(f, bc, options, s.current.y.rows(), s.current.p.size(), stats);
  return solveOnMeshes(problem, options, s, stats, warnings);
}

}  // namespace zelquin::bvp
