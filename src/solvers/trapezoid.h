// The stepper of ode23t: the trapezoidal rule, y_{n+1} = y_n + (h/2) (f_n + f_{n+1}), solved
// for z = h f_{n+1} by simplified Newton. Order 2, A-stable but not L-stable (stiff
// components alternate in sign instead of decaying). Its local error is (h^3/12) y''',
// estimated from the stored solutions alone (a third divided difference), never from
// slopes: a slope's error is the solution's times the stiffness, and the rule does not damp
// it. Interpolation likewise uses solutions only: the quadratic through the last three.
//
// Two things keep stiff components from ringing on long steps (measured on Robertson's
// reaction to t = 1e8, where y2 ~ 1e-10 lies far below AbsTol = 1e-9):
// - Newton starts from the solution extrapolated from past solutions (from h f_n only on
//   the first step after a (re)start), never from a past slope: R(inf) = -1 flips a stiff
//   component's deviation every step, so a slope carried over from the last step has it
//   with the wrong sign, times h |lambda|; on Robertson that put y2 fifty times off, where
//   the non-stiff row y3' = 3e7 y2^2 is far from linear, and Newton failed even with a
//   fresh Jacobian, keeping h near 100 (1.4 million steps).
// - A deviation of a stiff component, once made (legitimately, within the tolerance), is
//   never damped by the rule and outlives the component's decay; on Robertson a ringing
//   of 3e-10 outlived y2's decay below it, and its square, through 3e7 y2^2, drained y1
//   (error 70 % at t = 1e8). So where a component's error estimate changes sign from one
//   step to the next (the signature of ringing), the stiff part of that estimate is taken
//   off the new solution: y_{n+1} -= (I - M^{-1}) e = y_{n+1} + M^{-1} (h/2) J e. On a
//   component with h |lambda| >> 1 that removes the estimated ringing (for equal steps it
//   then decays by 0.63 per step instead of flipping); on a non-stiff one it changes the
//   solution by O(h) e = O(h^4), below the step's local error.
#pragma once

#include "solvers/newton_one_stepper.h"

namespace zelquin::ode {

// All work vectors are sized once in start(); a step allocates nothing.
class Trapezoid final : public NewtonOneStepper {
 public:
  explicit Trapezoid(double refreshRatio = SimplifiedNewton::kRefreshRatio)
      : NewtonOneStepper(refreshRatio) {}

  double start(StepperContext& context, double t0, const Vector& y0, const Vector& f0, double hmax,
               double hmin) override;
  AttemptResult attempt(const StepSpan& span) override;
  void accept() override;
  void interpolate(double s, Vector& y) const override;
  double restart(double t, const Vector& y, const Vector& f, double hmax, double hmin,
                 double cutFrom) override;

 private:
  void predict(double tNew, double h);
  void estimateError(double t, double tNew, double h);
  void dampRinging(double h);

  // The history: t_{n-2}, t_{n-1}, t_n with y and, at t_{n-1}, f; `known_` of them are of
  // the present piece (the history is dropped at a jump of the model). y_n and f_n are the
  // current solution and its slope.
  double times_[3] = {};
  int known_ = 1;
  Vector yPrev_, fPrev_;  // y_{n-1}, f_{n-1}: also the start of the step accepted last
  Vector yPrev2_;         // y_{n-2}
  Vector z_;
  Vector previousEstimate_;  // of the step accepted last (zero after its first form)
  Vector ringing_;           // the components of the estimate that changed sign
  Vector first_, second_;    // divided differences
  double hAttempt_ = 0;      // signed
  double tAttemptEnd_ = 0;
  double hPrev_ = 0;  // signed step accepted last
};

}  // namespace zelquin::ode
