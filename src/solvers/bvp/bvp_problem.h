// The caller's functions as the boundary-value solver calls them: counted, their results'
// sizes checked, and the Jacobians by finite differences when the caller gives none. Inside
// the solver every problem has k >= 0 unknown parameters; bvp4c's own has none.
#pragma once

#include "platform/types.h"
#include "solvers/bvp_solver.h"
#include "solvers/numerical_jacobian.h"

namespace zelquin::bvp {

class BvpProblem {
 public:
  // bvp4c's problem: f(x, y) and bc(ya, yb), with options.jacobian and options.bcJacobian.
  BvpProblem(const RightHandSide& f, const BoundaryConditions& bc, const BvpOptions& options,
             Eigen::Index n, BvpStats& stats);
  // With k unknown parameters: f(x, y, p) and bc(ya, yb, p), with
  // options.parametricJacobian and options.parametricBcJacobian.
  BvpProblem(const ParametricRightHandSide& f, const ParametricBoundaryConditions& bc,
             const BvpOptions& options, Eigen::Index n, Eigen::Index k, BvpStats& stats);

  Eigen::Index n() const { return n_; }
  Eigen::Index k() const { return k_; }

  // dydt = f(x, y, p).
  void f(double x, const Vector& y, const Vector& p, Vector& dydt);
  // J = df/dy and Jp = df/dp at (x, y, p); fy must be f(x, y, p) (used by the differences
  // only).
  void jacobian(double x, const Vector& y, const Vector& p, const Vector& fy, Matrix& J,
                Matrix& Jp);
  // g = bc(ya, yb, p): n + k values.
  void bc(const Vector& ya, const Vector& yb, const Vector& p, Vector& g);
  // The Jacobians of bc at (ya, yb, p), where g = bc(ya, yb, p): (n + k) x n, (n + k) x n
  // and (n + k) x k.
  void bcJacobian(const Vector& ya, const Vector& yb, const Vector& p, const Vector& g, Matrix& Ba,
                  Matrix& Bb, Matrix& Bp);

  // From here on bc (and its Jacobians) are theta bc + (1 - theta) g0: g0 the start
  // conditions of the options (bvp4c's problem), or else bc less its value at the seed's
  // ends and parameters given here, conditions that the seed meets. theta = 1 (where every
  // problem starts, and where the blend starts too) is the problem itself.
  void blendWithStart(const Vector& seedYa, const Vector& seedYb, const Vector& seedP);
  void setTheta(double theta) { theta_ = theta; }

 private:
  ParametricRightHandSide f_;
  ParametricBoundaryConditions bc_;
  ParametricJacobian jacobian_;               // empty: differences
  ParametricBoundaryJacobian bcJacobian_;     // empty: differences
  ParametricBoundaryConditions start_;        // empty: bc less seedResidual_
  ParametricBoundaryJacobian startJacobian_;  // empty: differences
  Vector seedResidual_;
  double theta_ = 1;
  const BvpOptions& options_;
  Eigen::Index n_;
  Eigen::Index k_;
  BvpStats& stats_;
  ode::NumericalJacobian numerical_;
  ode::NumericalJacobian::Function counted_;
  const Vector* differencedP_ = nullptr;  // the parameters while df/dy is differenced
  Vector shifted_, gShifted_, pShifted_, fShifted_, gStart_;
  Matrix startBa_, startBb_, startBp_;
};

}  // namespace zelquin::bvp
