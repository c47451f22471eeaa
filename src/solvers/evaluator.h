// The counted model evaluation that the driver lends the steppers.
#pragma once

#include <limits>

#include "platform/types.h"
#include "solvers/ode_solver.h"

namespace zelquin::ode {

// The model as the steppers and the driver call it: counts every evaluation and remembers
// the point of the latest one, so the driver can tell whether the model's last look was
// exactly at the point about to be delivered (then no evaluation is needed for the output).
class Evaluator {
 public:
  Evaluator(const RightHandSide& f, Eigen::Index n, OdeStats& stats);

  // dydt = f(t, y); dydt must have n entries.
  void operator()(double t, const Vector& y, Vector& dydt);

  // True if the latest evaluation was made at exactly (t, y), bit for bit.
  bool lastWasAt(double t, const Vector& y) const;

 private:
  const RightHandSide& f_;
  OdeStats& stats_;
  double lastT_ = std::numeric_limits<double>::quiet_NaN();
  Vector lastY_;
};

}  // namespace zelquin::ode
