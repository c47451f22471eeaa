// The first mesh from the caller's seed: checked, repeated points merged, jumps made nodes.
#pragma once

#include <vector>

#include "platform/types.h"
#include "solvers/bvp/collocation.h"
#include "solvers/bvp_solver.h"

namespace zelquin::bvp {

// Checks the seed (at least two points, n >= 1 rows and one column per point, finite
// values, no decrease) and builds the first mesh and its values. Points that repeat the one
// before are dropped (seeds read back from results printed with six decimals can hold two
// rows at one time). Every breakpoint strictly inside the range becomes a jump node: a node
// within the shortest divisible interval of it moves onto it, otherwise one is inserted
// with the seed interpolated linearly. Breakpoints that close to an end, or to each other,
// merge into it (into the first). Throws Failure.
void seedMesh(const BvpGuess& seed, const std::vector<double>& breakpoints, Mesh& mesh, Matrix& y);

}  // namespace zelquin::bvp
