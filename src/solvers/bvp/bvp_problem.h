// The caller's functions as the boundary-value solver calls them: counted, their results'
// sizes checked, and the Jacobians by finite differences when the caller gives none.
#pragma once

#include "platform/types.h"
#include "solvers/bvp_solver.h"
#include "solvers/numerical_jacobian.h"

namespace zelquin::bvp {

class BvpProblem {
 public:
  BvpProblem(const RightHandSide& f, const BoundaryConditions& bc, const BvpOptions& options,
             Eigen::Index n, BvpStats& stats);

  Eigen::Index n() const { return n_; }

  // dydt = f(x, y).
  void f(double x, const Vector& y, Vector& dydt);
  // J = df/dy at (x, y); fy must be f(x, y) (used by the differences only).
  void jacobian(double x, const Vector& y, const Vector& fy, Matrix& J);
  // g = bc(ya, yb).
  void bc(const Vector& ya, const Vector& yb, Vector& g);
  // The Jacobians of bc at (ya, yb), where g = bc(ya, yb).
  void bcJacobian(const Vector& ya, const Vector& yb, const Vector& g, Matrix& Ba, Matrix& Bb);

 private:
  const RightHandSide& f_;
  const BoundaryConditions& bc_;
  const BvpOptions& options_;
  Eigen::Index n_;
  BvpStats& stats_;
  ode::NumericalJacobian numerical_;
  ode::NumericalJacobian::Function counted_;
  Vector shifted_, gShifted_;
};

}  // namespace zelquin::bvp
