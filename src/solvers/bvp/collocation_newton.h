// Damped Newton iteration on the collocation equations of one mesh.
#pragma once

#include "platform/cancellation.h"
#include "solvers/bvp/block_bidiagonal_lu.h"
#include "solvers/bvp/bvp_problem.h"
#include "solvers/bvp/collocation.h"

namespace zelquin::bvp {

struct NewtonSettings {
  double relTol = 1e-3;
  double absTol = 1e-6;
  const Cancellation* cancellation = nullptr;  // checked in every iteration
};

// Improves current.y (which need not be evaluated) in place, leaving current evaluated at the
// final iterate; `trial` is scratch. Each iteration solves with the Newton matrix at the
// current iterate, or keeps the previous one after a full step (then the next correction is
// already known); the step length halves, at most 7 times, until the simplified correction
// at the trial point is no longer than (1 - lambda/2) times the correction (the natural
// level function, which is affine invariant). A line search that fails with a kept matrix
// is repeated with a fresh one. Converged when a full step changes no component by more
// than 0.01 relTol relative to max(|y|, absTol), or when the line search fails with a fresh
// matrix on a correction lost in round-off (no change above 1000 eps of the iterate's
// largest value); at most 6 iterations. Returns whether it
// converged (an unconverged iterate is no failure: the mesh is refined from it). Throws
// Failure for a singular matrix, non-finite residuals or Jacobians, and a failed search;
// Stopped at the start of an iteration once settings.cancellation asks it.
bool solveCollocation(BvpProblem& problem, const Mesh& mesh, const NewtonSettings& settings,
                      Collocation& current, Collocation& trial, BlockBidiagonalLu& lu,
                      BvpStats& stats);

}  // namespace zelquin::bvp
