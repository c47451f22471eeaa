// The Floquet multipliers of a periodic solution: the variational equations integrated
// along it over one period to the monodromy matrix, and its eigenvalues and eigenvectors.
#pragma once

#include <Eigen/Core>
#include <vector>

#include "platform/cancellation.h"
#include "platform/types.h"
#include "solvers/ode_solver.h"

namespace zelquin::ode {

using ComplexVector = Eigen::VectorXcd;

struct FloquetOptions {
  double relTol = 1e-10;
  double absTol = 1e-12;  // every component of the state and of the matrix
  // Times at which f jumps (as OdeOptions::breakpoints): no step straddles one. The state
  // is continuous there and so is the matrix; only their slopes jump.
  std::vector<double> breakpoints;
  OdeSolverFunction integrator = &ode45;
  // Checked at every attempted step, as OdeOptions::cancellation.
  const Cancellation* cancellation = nullptr;
};

struct Floquet {
  // Phi(t1) of Phi' = J(t, y(t)) Phi, Phi(t0) = I, along the solution from y(t0) = y0.
  Matrix monodromy;
  // Its eigenvalues, largest modulus first (a conjugate pair in the order the eigensolver
  // gives it).
  ComplexVector multipliers;
  // The multiplier nearest 1 (of a free cycle: the one that belongs to the shift along
  // the orbit), as an index into `multipliers`, and its eigenvectors: the right one
  // (M v = mu v, of unit length, its largest entry real and positive) and the left one
  // (w^T M = mu w^T, scaled so that w^T v = 1; the adjoint's value at t0 that the phase
  // response of a free cycle starts from).
  Eigen::Index nearestOne = 0;
  ComplexVector right;
  ComplexVector left;
  // y(t1) of the same integration: how far the solution is from closing.
  Vector end;
  OdeStats stats;
};

// The monodromy over [t0, t1] (t1 > t0; for a cycle, one period) of the solution of
// y' = f(t, y) from y0, with J = df/dy from `jacobian` (required), integrated as one system
// of n + n^2 components by `options.integrator`. Throws Failure (an empty Jacobian, a span
// that is not increasing, the integrator's failures, an eigensolver that does not converge).
Floquet floquet(const RightHandSide& f, const JacobianFunction& jacobian, double t0, double t1,
                const Vector& y0, const FloquetOptions& options);

}  // namespace zelquin::ode
