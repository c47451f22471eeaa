// Continuation from a seed far from the solution: the boundary conditions blended from
// conditions that the seed meets into the problem's own, step by step on one mesh.
#pragma once

#include "solvers/bvp/block_bidiagonal_lu.h"
#include "solvers/bvp/bvp_problem.h"
#include "solvers/bvp/collocation.h"
#include "solvers/bvp/collocation_newton.h"

namespace zelquin::bvp {

// Follows theta bc + (1 - theta) g0 = 0 (BvpProblem::blendWithStart, set up here from the
// seed's ends) on `mesh` from theta = 0, which `seed` solves as far as it solves the
// collocation equations (a seed that an integrator made does), to theta = 1, the problem
// itself: a convex homotopy (Allgower & Georg, Numerical Continuation Methods, 1990,
// ch. 1). Each point of the path is one Newton solve from the point before, settled only
// as far as staying on the path needs (no correction above 1 % of the iterate); a step that
// does not settle is halved, one that does doubles the next, and the first is a quarter.
// Newton's first correction of a step is the path's tangent, so no predictor is needed.
// True with `current` at theta = 1 (for Newton to settle to the tolerance); false when
// theta = 0 itself fails or a step falls below 1/64. Leaves the problem at theta = 1.
bool continueFromSeed(BvpProblem& problem, const Mesh& mesh, const NewtonSettings& settings,
                      const Collocation& seed, Collocation& current, Collocation& trial,
                      BlockBidiagonalLu& lu, BvpStats& stats);

}  // namespace zelquin::bvp
