// The trapezoidal rule and the integrator ode23t built on it.
#include "solvers/trapezoid.h"

#include <algorithm>
#include <cassert>

#include "solvers/initial_step.h"
#include "solvers/integrator_driver.h"

namespace zelquin::ode {

double Trapezoid::start(StepperContext& context, double t0, const Vector& y0, const Vector& f0,
                        double hmax, double hmin) {
  const Eigen::Index n = y0.size();
  for (Vector* v :
       {&yPrev_, &fPrev_, &yPrev2_, &z_, &previousEstimate_, &ringing_, &first_, &second_}) {
    v->setZero(n);
  }
  times_[2] = t0;
  known_ = 1;
  return begin(context, y0, f0, hmax, hmin);
}

// The local error (h^3/12) y''' of the step from t_n = t to t_{n+1} = tNew, from the
// solutions alone. Every stored solution carries the local errors of the steps before it,
// (h_k^3/12) y''' each, so the third divided difference D of the solutions is not y'''/6
// but y'''/6 times 3 (h_{n-2} + h_n) / (2 (h_{n-2} + h_{n-1} + h_n)) (1 for equal steps);
// dividing that out makes the estimate tend to the true local error on any sequence of
// steps:
// - with three points of history, h^3 (t_{n+1} - t_{n-2}) / (3 (h_{n-2} + h_n)) D with
//   D = y[t_{n-2}, t_{n-1}, t_n, t_{n+1}];
// - with two, the same with a double node at t_{n-1} (h_{n-2} = 0, y[t_{n-1}, t_{n-1}] =
//   f_{n-1}, exact there): h^2 (t_{n+1} - t_{n-1}) / 3 y[t_{n-1}, t_{n-1}, t_n, t_{n+1}];
// - on the first step after a (re)start, y_{n+1} - (y_n + h f_n), O(h^2): an over-estimate
//   that keeps that step short.
void Trapezoid::estimateError(double t, double tNew, double h) {
  if (known_ == 1) {
    errorEstimate_ = yNew_ - y_ - h * f_;
    return;
  }
  const double t1 = times_[1];
  // first_ = y[t_{n-1}, t_n], second_ = y[t_n, t_{n+1}], then the second differences.
  first_ = (y_ - yPrev_) / (t - t1);
  second_ = (yNew_ - y_) / (tNew - t);
  errorEstimate_ = (second_ - first_) / (tNew - t1);  // y[t_{n-1}, t_n, t_{n+1}]
  if (known_ == 2) {
    first_ = (first_ - fPrev_) / (t - t1);  // y[t_{n-1}, t_{n-1}, t_n]
    errorEstimate_ = (h * h / 3) * (errorEstimate_ - first_);
    return;
  }
  const double t0 = times_[0];
  second_ = (yPrev_ - yPrev2_) / (t1 - t0);
  first_ = (first_ - second_) / (t - t0);  // y[t_{n-2}, t_{n-1}, t_n]
  errorEstimate_ = (h * h * h / (3 * ((t1 - t0) + h))) * (errorEstimate_ - first_);
}

// The start of Newton's iteration for the step to tNew: the solution extrapolated from the
// past ones (the quadratic through y_{n-2}, y_{n-1}, y_n, or the line through the last two
// on the second step after a (re)start), expressed as z = 2 (x - base). A stiff
// component's ringing enters it only as a multiple of its size in the solutions, not
// times h |lambda| as through a slope. On the first step only f_n is known: z = h f_n.
void Trapezoid::predict(double tNew, double h) {
  if (known_ == 1) {
    z_ = h * f_;
    return;
  }
  const double t2 = times_[2];
  const double t1 = times_[1];
  if (known_ == 2) {
    yNew_ = y_ + ((tNew - t2) / (t2 - t1)) * (y_ - yPrev_);
  } else {
    const double t0 = times_[0];
    const double l0 = (tNew - t1) * (tNew - t2) / ((t0 - t1) * (t0 - t2));
    const double l1 = (tNew - t0) * (tNew - t2) / ((t1 - t0) * (t1 - t2));
    const double l2 = (tNew - t0) * (tNew - t1) / ((t2 - t0) * (t2 - t1));
    yNew_ = l0 * yPrev2_ + l1 * yPrev_ + l2 * y_;
  }
  z_ = 2 * (yNew_ - base_);
}

// Takes the stiff part of the ringing components' estimated error off the accepted
// solution yNew_ (see the header), with the J and the factors of M = I - (h/2) J that the
// step converged with. Only with the estimate from four solutions, compared with one of the
// third order: the first step's, y_1 - (y_0 + h f_0), is a deliberate O(h^2)
// over-estimate, and taking it off would put that error into the stiff components.
void Trapezoid::dampRinging(double h) {
  if (known_ < 3) return;
  bool any = false;
  for (Eigen::Index i = 0; i < ringing_.size(); ++i) {
    const bool flipped = errorEstimate_[i] * previousEstimate_[i] < 0;
    ringing_[i] = flipped ? errorEstimate_[i] : 0;
    any = any || flipped;
  }
  if (!any) return;
  newton_.multiplyByJacobian(ringing_, first_);
  first_ *= h / 2;
  newton_.apply(first_);
  yNew_ += first_;
}

AttemptResult Trapezoid::attempt(const StepSpan& span) {
  const double h = span.h;
  hAttempt_ = h;
  tAttemptEnd_ = span.tNew;
  base_ = y_ + (h / 2) * f_;
  if (auto failed = solveStages(span, h / 2, [&] {
        predict(span.tNew, h);
        return newton_.solve(span.timeAt(1), h, 0.5, base_, y_, z_, yNew_);
      })) {
    return *failed;
  }
  estimateError(span.t, span.tNew, h);
  if (auto rejected = judgeError(span)) return *rejected;
  dampRinging(h);
  // fNew_ is also the next step's f_n.
  return acceptAttempt(span);
}

void Trapezoid::accept() {
  if (known_ == 1) {
    previousEstimate_.setZero();
  } else {
    previousEstimate_ = errorEstimate_;
  }
  yPrev2_.swap(yPrev_);
  yPrev_.swap(y_);
  y_.swap(yNew_);
  fPrev_.swap(f_);
  f_.swap(fNew_);
  times_[0] = times_[1];
  times_[1] = times_[2];
  times_[2] = tAttemptEnd_;
  hPrev_ = hAttempt_;
  known_ = std::min(known_ + 1, 3);
  stepAccepted();
}

// From the solutions alone, like the estimate: a slope carries a stiff component's
// deviation times h |lambda|, and the rule keeps such deviations (within the tolerance)
// instead of damping them, so a Hermite interpolant through the end slopes put the points
// between the ends off by up to h |lambda| times the tolerance. The quadratic through
// y_{n-1}, y_n, y_{n+1} errs by O(h^3), the order of the step's own local error; on the
// first step of a piece, whose estimate y_{n+1} - (y_n + h f_n) ~ (h^2/2) y'' keeps it
// short, the line through y_n and y_{n+1} errs by (h^2/8) |y''|, a quarter of that.
void Trapezoid::interpolate(double s, Vector& y) const {
  if (known_ < 3) {
    y = (1 - s) * yPrev_ + s * y_;
    return;
  }
  // Nodes at -r, 0 and 1 in units of the step, r = h_{n-1} / h_n.
  const double r = (times_[1] - times_[0]) / hPrev_;
  const double l0 = s * (s - 1) / (r * (r + 1));
  const double l1 = -(s + r) * (s - 1) / r;
  const double l2 = (s + r) * s / (r + 1);
  y = l0 * yPrev2_ + l1 * yPrev_ + l2 * y_;
}

double Trapezoid::restart(double t, [[maybe_unused]] const Vector& y, const Vector& f, double hmax,
                          double hmin, double /*cutFrom*/) {
  assert(y == y_);
  f_ = f;
  times_[2] = t;
  known_ = 1;  // the solution's derivatives jump here: no divided difference across
  newton_.jumped();
  // The first step's estimate is of second order, so the step starts afresh from the slope.
  const Tolerances& tol = context_->tolerances;
  return std::min(nextAbsH_,
                  initialStepGuess(y, f, tol.relTol, tol.threshold, kControl.exponent, hmax, hmin));
}

OdeResult ode23t(const RightHandSide& f, double t0, double tf, const Vector& y0,
                 const OdeOptions& options) {
  Trapezoid stepper;
  return integrate(stepper, f, t0, tf, y0, options, 1);
}

}  // namespace zelquin::ode
