// How well the piecewise cubic solves the equations: the residual S'(x) - f(x, S(x)) of each
// interval in an integral norm, and the new mesh where it is too large (or far below need).
#pragma once

#include <cstddef>
#include <vector>

#include "platform/types.h"
#include "solvers/bvp/bvp_problem.h"
#include "solvers/bvp/collocation.h"

namespace zelquin::bvp {

// The cubic of interval i at x_i + tau h_i (tau in [0, 1]): its value, and its derivative
// when dS is not null.
void cubicAt(const Mesh& mesh, const Collocation& c, std::size_t i, double tau, Vector& S,
             Vector* dS);

// Per interval, the largest over the components of
//   sqrt( integral over the interval of (r_c(x) / max(|f_c(x, S(x))|, absTol / relTol))^2 )
// by 5-point Lobatto quadrature (the residual vanishes at the ends; the midpoint's f is
// known), costing two evaluations per interval. The integral is not divided by the length:
// on an interval holding a jump of f that the mesh does not know, the residual is O(1)
// whatever the length, and only the integral falls as the interval shrinks.
std::vector<double> intervalResiduals(BvpProblem& problem, const Mesh& mesh, const Collocation& c,
                                      double relTol, double absTol);

enum class MeshChange {
  kNewMesh,        // the next mesh and its starting values are in `next` and `nextY`
  kTooManyPoints,  // it would have more than nMax points, and no fewer than the current
  kTooShort,       // an interval that fails is too short to be divided
};

// The next mesh from the residuals: an interval whose residual exceeds 100 relTol is cut into
// three, one above relTol into two; of two neighbouring intervals both below relTol / 100 the
// node between them is removed (never a jump; a cubic over twice the length has a residual
// at most about 2^3.5 times as large, still below relTol / 8), but only when `merge` is
// set: the residuals of an iterate that Newton has not settled say little about where the
// solution is easy. New nodes take the current cubic's values, kept nodes their own.
MeshChange redistributeMesh(const Mesh& mesh, const Collocation& c,
                            const std::vector<double>& residuals, double relTol, std::size_t nMax,
                            bool merge, Mesh& next, Matrix& nextY);

// A coarser mesh for an iterate whose residuals meet the tolerance: runs of neighbouring
// intervals become one interval wherever the residual predicted for it stays at most
// `target`. The residual of the cubic falls like h^3.5 in this norm, so a run of intervals
// of lengths h_k and residuals r_k, merged into one of length H, is predicted at
//   H^3 sqrt(sum_k (r_k / h_k^3)^2).
// Jump nodes and the ends stay; kept nodes keep their values. False when no node goes.
bool coarsenMesh(const Mesh& mesh, const Collocation& c, const std::vector<double>& residuals,
                 double target, Mesh& next, Matrix& nextY);

// The shortest interval that may be divided, on [a, b].
double shortestDivisible(double a, double b);

}  // namespace zelquin::bvp
