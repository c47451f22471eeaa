// The boundary-value solver: collocation on a sequence of meshes until the residual meets
// the tolerance.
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
  StorageBudget(const std::function<void(std::size_t)>& beforeGrowth, Eigen::Index n)
      : beforeGrowth_(beforeGrowth),
        bytesPerPoint_(3 * collocationBytesPerPoint(n) + BlockBidiagonalLu::bytesPerInterval(n) +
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
  solution.stats = stats;
  solution.stats.maxResidual = maxResidual;
  return solution;
}

}  // namespace

BvpSolution bvp4c(const RightHandSide& f, const BoundaryConditions& bc, const BvpGuess& solinit,
                  const BvpOptions& options, WarningRecord& warnings) {
  checkTolerance("RelTol", options.relTol);
  checkTolerance("AbsTol", options.absTol);
  const std::size_t nMax = readNMax(options.nMax);
  BvpStats stats;
  Mesh mesh;
  Collocation current, trial;
  seedMesh(solinit, options.breakpoints, mesh, current.y);
  const Eigen::Index n = current.y.rows();
  StorageBudget budget(options.beforeGrowth, n);
  BvpProblem problem(f, bc, options, n, stats);
  BlockBidiagonalLu lu;
  const NewtonSettings settings{options.relTol, options.absTol, options.cancellation};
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

}  // namespace zelquin::bvp
