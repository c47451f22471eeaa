// The infinitesimal phase response of a free cycle (the cycle of an autonomous system): the
// gradient of its asymptotic phase along the cycle, which is the periodic solution of the
// adjoint equation z' = -J(y(t))^T z with z . f(y(t)) = 1 (Malkin; Brown, Moehlis & Holmes,
// Neural Comput. 16 (2004), 673-715, section 3.2). Its value at the start is the left Floquet
// vector of the multiplier 1, and the adjoint is carried from there backward in time, the
// direction in which it is as stable as the cycle is forward; the cycle itself, unstable
// backward, is taken from a forward integration instead.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/cancellation.h"
#include "platform/types.h"
#include "solvers/floquet.h"
#include "solvers/ode_solver.h"

namespace zelquin::ode {

struct PhaseResponseOptions {
  double relTol = 1e-10;
  double absTol = 1e-12;  // every component of the cycle and of the adjoint
  OdeSolverFunction integrator = &ode45;
  // Points of each step of the forward integration at which the cycle is kept (Refine):
  // the adjoint's integration reads the cycle between them from a cubic Hermite
  // interpolant of the kept values and slopes.
  double refine = 4;
  // Told the bytes before the storage of the cycle's points and of the arrays made from them
  // grows: the integrations' kept points as they double, then the values, slopes and
  // interpolants made of them. May throw Failure, which ends the call: how a caller bounds
  // its memory. Empty: the storage grows as long as the machine gives memory.
  std::function<void(std::size_t bytes)> beforeGrowth;
  // Checked at every attempted step of the three integrations, as OdeOptions::cancellation.
  const Cancellation* cancellation = nullptr;
};

struct PhaseResponse {
  // The times from t0 to t0 + period, increasing (the points of the forward integration),
  // the cycle at them (n x m) and the phase response z at them (n x m): z(k) = d phase / d
  // y(k), in units of the system's time per unit of y(k); z . f = 1 at every point.
  std::vector<double> t;
  Matrix y;
  Matrix z;
  // Their slopes at the same points: f(y) and z' = -J(y)^T z (for interpolating both).
  Matrix dy;
  Matrix dz;
  // The monodromy's decomposition: the multipliers and the left vector that z starts from.
  Floquet floquet;
  // The work of the forward and the backward integration together (the Floquet one's is in
  // floquet.stats).
  OdeStats stats;
};

// The phase response along the cycle through y0 of y' = f(y) (f autonomous; its t is passed
// on but must not matter), over one period: from the left Floquet vector of the multiplier
// nearest 1, scaled so that z . f(y0) = 1. The multiplier nearest 1 is the caller's to judge
// (PhaseResponse::floquet): a point that is no cycle's gives a response of no meaning.
// Throws Failure (no Jacobian, a period that is not positive, a multiplier nearest 1 that is
// not real, a left vector orthogonal to f, the integrators' failures).
PhaseResponse phaseResponse(const RightHandSide& f, const JacobianFunction& jacobian, double t0,
                            double period, const Vector& y0, const PhaseResponseOptions& options);

}  // namespace zelquin::ode
