// The Newton iteration of the collocation equations.
#include "solvers/bvp/collocation_newton.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/failure.h"
#include "solvers/bvp/bvp_messages.h"

namespace zelquin::bvp {

namespace {

constexpr int kMaxIterations = 6;
constexpr int kMaxHalvings = 7;
constexpr double kStepGoal = 0.01;  // times relTol
// The matrix is kept after a full step that shrank the correction at least this much:
// simplified Newton then still gains a digit per iteration.
constexpr double kKeepRate = 0.1;
constexpr double kRoundOff = 1000 * std::numeric_limits<double>::epsilon();

// A correction of the solution and of the parameters.
struct Correction {
  Matrix y;
  Vector p;

  double norm() const { return std::sqrt(y.squaredNorm() + p.squaredNorm()); }
};

// The largest change relative to max(|y|, absTol), the parameters' relative to
// max(|p|, absTol).
double relativeChange(const Correction& delta, const Collocation& c, double absTol) {
  double change = (delta.y.array().abs() / c.y.array().abs().max(absTol)).maxCoeff();
  if (delta.p.size() > 0) {
    change = std::max(change, (delta.p.array().abs() / c.p.array().abs().max(absTol)).maxCoeff());
  }
  return change;
}

// A correction lost in round-off: no change larger than 1000 eps of the largest value of
// the iterate (each parameter's of its own). (Relative to max(|y|, absTol) point by point it
// can look large where every value of a component is near 0 while the equations' terms,
// h f, are not.)
bool atRoundOff(const Correction& delta, const Collocation& c) {
  return delta.y.cwiseAbs().maxCoeff() <= kRoundOff * c.y.cwiseAbs().maxCoeff() &&
         (delta.p.array().abs() <= kRoundOff * c.p.array().abs()).all();
}

// The Newton correction at `c` with the factored matrix: -(g, phi) solved.
void solveCorrection(const BlockBidiagonalLu& lu, const Collocation& c, Correction& delta) {
  newtonRightHandSide(c, delta.y, delta.p);
  lu.solve(delta.y, delta.p);
}

}  // namespace

bool solveCollocation(BvpProblem& problem, const Mesh& mesh, const NewtonSettings& settings,
                      Collocation& current, Collocation& trial, BlockBidiagonalLu& lu,
                      BvpStats& stats) {
  const std::size_t points = mesh.points();
  if (!evaluate(problem, mesh, current)) throw Failure(messages::residualNotFinite(points));
  Correction delta, next;
  bool fresh = false;  // the matrix in lu is the one at the current iterate
  bool haveDelta = false;
  int iterations = 0;
  while (iterations < kMaxIterations) {
    checkStop(settings.cancellation);
    if (!haveDelta) {
      if (!fresh) {
        switch (factorNewtonMatrix(problem, mesh, current, lu)) {
          case Factorisation::kDone:
            break;
          case Factorisation::kSingular:
            throw Failure(std::string(messages::kSingularJacobian));
          case Factorisation::kNotFinite:
            throw Failure(messages::jacobianNotFinite(points));
        }
        ++stats.factorisations;
        fresh = true;
      }
      solveCorrection(lu, current, delta);
    }
    const double size = delta.norm();
    // A correction already below the goal is taken whole: at that size the level test may
    // not tell.
    const bool small =
        relativeChange(delta, current, settings.absTol) <= kStepGoal * settings.relTol;
    double lambda = 1;
    bool accepted = false;
    for (int halving = 0; halving <= kMaxHalvings; ++halving, lambda /= 2) {
      trial.y = current.y + lambda * delta.y;
      trial.p = current.p + lambda * delta.p;
      if (!evaluate(problem, mesh, trial)) continue;
      solveCorrection(lu, trial, next);
      if (small || next.norm() <= (1 - lambda / 2) * size) {
        accepted = true;
        break;
      }
    }
    if (!accepted) {
      if (!fresh) {
        // The kept matrix may be what fails: once more with one at the current iterate.
        haveDelta = false;
        continue;
      }
      // Nothing left to gain: the iterate is as good as the arithmetic allows.
      if (atRoundOff(delta, current)) return true;
      throw Failure(messages::newtonCannotGoOn(points));
    }
    std::swap(current, trial);
    ++iterations;
    ++stats.newtonIterations;
    if (lambda == 1 &&
        relativeChange(delta, current, settings.absTol) <= kStepGoal * settings.relTol) {
      return true;
    }
    fresh = false;
    // After a full step that contracted well the simplified correction at the new iterate
    // is the next correction (the matrix kept); otherwise the matrix is formed afresh.
    haveDelta = lambda == 1 && next.norm() <= kKeepRate * size;
    if (haveDelta) std::swap(delta, next);
  }
  return false;
}

}  // namespace zelquin::bvp
