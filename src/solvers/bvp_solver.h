// The boundary-value solver's interface: the call forms (with and without unknown
// parameters), the options, the warning record and the result.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/cancellation.h"
#include "platform/types.h"
#include "solvers/ode_solver.h"

namespace zelquin::bvp {

using ode::JacobianFunction;
using ode::RightHandSide;

// g = bc(ya, yb): the n residuals of the boundary conditions at the two ends. May throw Failure.
using BoundaryConditions = std::function<void(const Vector& ya, const Vector& yb, Vector& g)>;

// dBCdya, dBCdyb: the Jacobians of bc with respect to ya and yb, n x n each. May throw Failure.
using BoundaryJacobian =
    std::function<void(const Vector& ya, const Vector& yb, Matrix& dBCdya, Matrix& dBCdyb)>;

// With k unknown parameters p (constants of the problem found with the solution, such as
// the period of a free oscillation):
// dydx = f(x, y, p). May throw Failure.
using ParametricRightHandSide =
    std::function<void(double x, const Vector& y, const Vector& p, Vector& dydx)>;
// dfdy (n x n) and dfdp (n x k) at (x, y, p). May throw Failure.
using ParametricJacobian =
    std::function<void(double x, const Vector& y, const Vector& p, Matrix& dfdy, Matrix& dfdp)>;
// g = bc(ya, yb, p): n + k residuals, so that the conditions fix the parameters too. May
// throw Failure.
using ParametricBoundaryConditions =
    std::function<void(const Vector& ya, const Vector& yb, const Vector& p, Vector& g)>;
// dgdya, dgdyb ((n + k) x n each) and dgdp ((n + k) x k). May throw Failure.
using ParametricBoundaryJacobian =
    std::function<void(const Vector& ya, const Vector& yb, const Vector& p, Matrix& dgdya,
                       Matrix& dgdyb, Matrix& dgdp)>;

// The latest warning a solver raised: its message and identifier. A solve that returns
// without meeting its tolerance leaves a non-empty identifier here; a solve that meets it
// leaves the record as it found it. Callers empty it before a solve to see only that solve's.
struct WarningRecord {
  std::string message;
  std::string identifier;

  void clear() {
    message.clear();
    identifier.clear();
  }
};

// The seed: mesh points x (increasing; repeated points are merged, keeping the first) and the
// guess at them, one column of n values per point.
struct BvpGuess {
  std::vector<double> x;
  Matrix y;             // n rows, x.size() columns
  Vector p = Vector();  // the unknown parameters' guess: k values (none for bvp4c)
};

struct BvpOptions {
  double relTol = 1e-3;
  double absTol = 1e-6;  // every component
  // The most mesh points refinement may make, as the settings text gives it; a text that is
  // not a positive whole number fails the solve. The seed may have more: a mesh above nMax
  // is made only when it has fewer points than the one before (quiet nodes removed).
  std::string nMax = "1000";
  BoundaryJacobian bcJacobian;  // empty: finite differences of bc
  JacobianFunction jacobian;    // df/dy; empty: finite differences of f
  // Boundary conditions that the seed itself meets, for seeds far from the solution (the
  // limit-cycle search's: the first state held at the seed's). When Newton's iteration does
  // not converge from the seed on its first mesh, the solve follows
  //   theta bc + (1 - theta) startConditions = 0
  // on that mesh from theta = 0, which the seed solves (as far as it solves the equations),
  // to theta = 1, the problem itself. Empty: bc less its value at the seed. bvp4c only
  // (bvp4cWithParameters always takes the latter). startJacobian: their Jacobians (empty:
  // finite differences of the blend).
  BoundaryConditions startConditions;
  BoundaryJacobian startJacobian;
  // The same for bvp4cWithParameters, which uses these two instead of the two above.
  ParametricBoundaryJacobian parametricBcJacobian;  // empty: finite differences of bc
  ParametricJacobian parametricJacobian;            // empty: finite differences of f
  // Times at which f jumps (its value at a jump being the one from the jump on; any order,
  // duplicates and times outside the range allowed). Those strictly inside the range are mesh
  // points that refinement never removes, inserted when the seed lacks them (a seed point
  // closer to it than 1000 eps times the larger magnitude of the range's ends moves onto it
  // instead), and the intervals on
  // either side each use f from their own side: the solution is continuous there, its slope
  // is not. The interval on the left evaluates f and df/dy at the jump at the double just
  // below it, which a right-continuous f reads as its left side; every other evaluation of
  // that interval lies strictly inside it.
  std::vector<double> breakpoints;
  // Called before the solver's storage grows, with the bytes it is about to add; may throw
  // Failure, which ends the solve: how a caller bounds its memory. The storage follows the
  // meshes actually made (about 4.45 kB per point for n = 9), never nMax.
  std::function<void(std::size_t bytes)> beforeGrowth;
  // A stop asked from outside the solve, checked in every Newton iteration and before every
  // evaluation of f and df/dy: once it is asked, the solve ends there with Stopped (no
  // Failure). Null: it cannot be stopped.
  const Cancellation* cancellation = nullptr;
};

struct BvpStats {
  std::size_t meshes = 0;            // meshes solved on (the seed's counts)
  std::size_t newtonIterations = 0;  // over all meshes
  std::size_t evaluations = 0;       // calls of f, Jacobian differences included
  std::size_t jacobians = 0;         // df/dy formed (at nodes, both sides of jumps, midpoints)
  std::size_t bcEvaluations = 0;     // calls of bc
  std::size_t factorisations = 0;    // of the global collocation matrix
  double maxResidual = 0;            // the largest interval residual on the final mesh
};

struct BvpSolution {
  std::vector<double> x;  // the final mesh
  Matrix y;               // n rows, one column per mesh point
  Matrix yp;              // f at the mesh points (from the right at a jump)
  Vector p;               // the unknown parameters (none for bvp4c)
  BvpStats stats;
};

// sol = bvp4c(f, bc, solinit, options): three-stage Lobatto IIIa collocation with control of
// the residual (a C1 piecewise cubic whose residual, scaled by max(|f|, absTol / relTol) and
// integrated over each interval, is at most relTol). When Newton's iteration does not
// converge from the seed on its own mesh, the solve continues from conditions the seed
// meets (options.startConditions) to the problem's on that mesh before it refines. Meshes
// made from an iterate that Newton has not settled only halve intervals, a few in a row at
// most. Once the tolerance is met, nodes that it does not need are removed (never a jump)
// and the solve repeated on the coarser mesh, which is kept when it still meets the
// tolerance. Returns after a warning (in `warnings`, identifiers "bvp4c:NMaxExceeded",
// "bvp4c:MeshTooFine", "bvp4c:MeshesExhausted") when the tolerance cannot be met within
// nMax points, on intervals too short to divide or within 100 meshes, with the last mesh
// and solution. Raises no other warning. Throws Failure for invalid input or options, a
// singular Jacobian, a Newton iteration that cannot go on or does not converge, non-finite
// residuals or Jacobians, and (unchanged) any failure of f, bc, the Jacobians or
// beforeGrowth.
BvpSolution bvp4c(const RightHandSide& f, const BoundaryConditions& bc, const BvpGuess& solinit,
                  const BvpOptions& options, WarningRecord& warnings);

// bvp4c with k = solinit.p.size() unknown parameters: y' = f(x, y, p), bc(ya, yb, p) = 0 with
// n + k conditions, the parameters found with the solution (returned in p; k = 0 is bvp4c's
// problem). The Newton matrix carries the parameters' k columns beside the last node's, and
// the iteration and its convergence test take in their corrections (relative to
// max(|p|, absTol)). The residual control, the mesh and the outcomes are bvp4c's. Uses
// options.parametricJacobian and options.parametricBcJacobian (bvp4c's two are ignored).
BvpSolution bvp4cWithParameters(const ParametricRightHandSide& f,
                                const ParametricBoundaryConditions& bc, const BvpGuess& solinit,
                                const BvpOptions& options, WarningRecord& warnings);

}  // namespace zelquin::bvp
