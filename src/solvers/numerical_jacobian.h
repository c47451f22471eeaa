// The finite-difference Jacobian df/dy of any right-hand side: forward differences with an
// increment per column that adapts from call to call and is retried when the difference
// drowns in round-off (Salane, "Adaptive routines for forming Jacobians numerically",
// SAND86-1319, 1986; Shampine & Reichelt 1997).
#pragma once

#include <functional>

#include "platform/types.h"

namespace zelquin::ode {

class NumericalJacobian {
 public:
  // f(t, y, dydt), counted by the caller.
  using Function = std::function<void(double t, const Vector& y, Vector& dydt)>;

  // The remembered increment factors start at sqrt(eps) for each of the n columns.
  explicit NumericalJacobian(Eigen::Index n = 0);

  // J = df/dy at (t, y), where fy must be f(t, y) itself (not a slope from an iteration:
  // divided by increments of 1e-8 |y| its error would ruin J). `threshold` (AbsTol) bounds
  // the increment from below for components near 0. Costs n evaluations, plus one for each
  // column retried.
  void operator()(const Function& f, double t, const Vector& y, const Vector& fy, double threshold,
                  Matrix& J);

  // The increment factors to be used next (for tests).
  const Vector& factors() const { return fac_; }

 private:
  Vector fac_;
  Vector yDelta_, fDelta_, column_, retryColumn_;
};

}  // namespace zelquin::ode
