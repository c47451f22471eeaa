// The boundary-value solver: collocation on a sequence of meshes until the residual meets
// the tolerance, for problems with and without unknown parameters.
#include <algorithm>
#include <cmath>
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
#include "solvers/bvp/seed_mesh.h"
#include "solvers/bvp_solver.h"

namespace zelquin::bvp {

namespace {

// Newton passes on one mesh while the iteration has not settled and its residuals are met,
// or a finer mesh would have too many points.
constexpr int kMaxExtraPasses = 2;
// A bound on the meshes of one solve, against a mesh that refines and coarsens in turn.
constexpr std::size_t kMaxMeshes = 100;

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

// The phases, mesh after mesh:
//   1. Newton's iteration on the collocation equations of the mesh (collocation_newton);
//   2. the residual of the cubic on every interval (residual_control);
//   3. done when every residual meets the tolerance and Newton has settled; else
//   4. the next mesh: intervals divided where the residual is too large, nodes removed
//      where it is far below need, unless NMax, the shortest interval or the count of
//      meshes ends the solve with a warning.
BvpSolution solveOnMeshes(BvpProblem& problem, const BvpOptions& options, Start& s, BvpStats& stats,
                          WarningRecord& warnings) {
  const std::size_t nMax = s.nMax;
  Mesh& mesh = s.mesh;
  Collocation& current = s.current;
  Collocation trial;
  StorageBudget budget(options.beforeGrowth, problem.n(), problem.k());
  BlockBidiagonalLu lu;
  const NewtonSettings settings{options.relTol, options.absTol};
  Mesh next;
  Matrix nextY;
  int extraPasses = 0;
  for (;;) {
    budget.reserve(mesh.points());
    ++stats.meshes;
    const bool converged = solveCollocation(problem, mesh, settings, current, trial, lu, stats);
    const std::vector<double> residuals =
        intervalResiduals(problem, mesh, current, options.relTol, options.absTol);
    const double maxResidual = *std::max_element(residuals.begin(), residuals.end());
    if (!std::isfinite(maxResidual)) throw Failure(messages::residualNotFinite(mesh.points()));
    const auto warn = [&](std::string_view id, std::string message) {
      warnings.identifier = std::string(id);
      warnings.message = std::move(message);
      return result(mesh, current, stats, maxResidual);
    };
    if (maxResidual <= options.relTol) {
      if (converged) return result(mesh, current, stats, maxResidual);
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
