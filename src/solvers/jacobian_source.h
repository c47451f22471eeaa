// Where the implicit integrators get df/dy: the caller's Jacobian when the options carry
// one, otherwise finite differences of the counted model. Counts every Jacobian formed.
#pragma once

#include "platform/types.h"
#include "solvers/evaluator.h"
#include "solvers/numerical_jacobian.h"
#include "solvers/ode_solver.h"

namespace zelquin::ode {

class JacobianSource {
 public:
  JacobianSource(const JacobianFunction& given, Evaluator& f, OdeStats& stats, double threshold);

  // J = df/dy at (t, y); fy must be f(t, y) itself (see NumericalJacobian), unused when the
  // caller's Jacobian is given.
  void operator()(double t, const Vector& y, const Vector& fy, Matrix& J);

  bool analytic() const { return bool(given_); }

 private:
  const JacobianFunction& given_;
  Evaluator& f_;
  OdeStats& stats_;
  double threshold_;
  NumericalJacobian numerical_;
  NumericalJacobian::Function counted_;
};

}  // namespace zelquin::ode
