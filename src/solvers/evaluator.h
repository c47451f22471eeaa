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

  // dydt = f(t, y); dydt must have n entries. Inline: the explicit steppers call it at
  // every stage.
  void operator()(double t, const Vector& y, Vector& dydt) {
    ++stats_.evaluations;
    // Forget the last point first: if f throws, no later check may take it as evaluated.
    lastT_ = std::numeric_limits<double>::quiet_NaN();
    f_(t, y, dydt);
    if (dydt.size() != y.size()) failOnSize(dydt, y);
    lastT_ = t;
    lastY_ = y;
  }

  // True if the latest evaluation was made at exactly (t, y), bit for bit.
  bool lastWasAt(double t, const Vector& y) const;

 private:
  [[noreturn]] static void failOnSize(const Vector& dydt, const Vector& y);

  const RightHandSide& f_;
  OdeStats& stats_;
  double lastT_ = std::numeric_limits<double>::quiet_NaN();
  Vector lastY_;
};

}  // namespace zelquin::ode
