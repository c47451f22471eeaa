// TR-BDF2 and the integrator ode23tb built on it.
#include "solvers/trbdf2.h"

#include <cassert>

#include "solvers/integrator_driver.h"

namespace zelquin::ode {

TrBdf2::TrBdf2(double refreshRatio)
    : NewtonOneStepper(refreshRatio),
      gamma_(kTrBdf2.gamma.value()),
      d_(kTrBdf2.d.value()),
      w_(kTrBdf2.w.value()),
      e_{kTrBdf2.e[0].value(), kTrBdf2.e[1].value(), kTrBdf2.e[2].value()},
      predictor_{kTrBdf2.predictor[0].value(), kTrBdf2.predictor[1].value()} {}

double TrBdf2::start(StepperContext& context, double /*t0*/, const Vector& y0, const Vector& f0,
                     double hmax, double hmin) {
  const Eigen::Index n = y0.size();
  slope_ = f0;
  for (Vector* v : {&yPrev_, &yGamma_, &zPrev_, &zGamma_, &zNew_, &zStart_, &yBefore_}) {
    v->setZero(n);
  }
  hPrev_ = 0;
  hBefore_ = 0;
  return begin(context, y0, f0, hmax, hmin);
}

AttemptResult TrBdf2::attempt(const StepSpan& span) {
  using Kind = SimplifiedNewton::Outcome::Kind;
  const double h = span.h;
  hAttempt_ = h;
  zStart_ = h * slope_;
  // Both stages: M = I - d h J.
  if (auto failed = solveStages(span, d_ * h, [&] {
        // Trapezoidal stage to t_n + gamma h, from z_gamma = z_n.
        base_ = y_ + d_ * zStart_;
        zGamma_ = zStart_;
        const SimplifiedNewton::Outcome first =
            newton_.solve(span.timeAt(gamma_), h, d_, base_, y_, zGamma_, yGamma_);
        if (first.kind != Kind::kConverged) return first;
        // BDF2 stage to t_{n+1}, from the line through z_n and z_gamma.
        base_ = y_ + w_ * zStart_ + w_ * zGamma_;
        zNew_ = predictor_[0] * zStart_ + predictor_[1] * zGamma_;
        return newton_.solve(span.timeAt(1), h, d_, base_, y_, zNew_, yNew_);
      })) {
    return *failed;
  }

  // The filtered estimate M^{-1} (h sum_i e_i f_i): the embedded formula alone grows like
  // h |lambda| on stiff components; the filter keeps it of the size of the deviation.
  errorEstimate_ = e_[0] * zStart_ + e_[1] * zGamma_ + e_[2] * zNew_;
  newton_.apply(errorEstimate_);
  if (auto rejected = judgeError(span)) return *rejected;
  return acceptAttempt(span);
}

void TrBdf2::accept() {
  yBefore_.swap(yPrev_);
  hBefore_ = hPrev_;
  yPrev_.swap(y_);
  y_.swap(yNew_);
  f_.swap(fNew_);
  zPrev_.swap(zStart_);
  hPrev_ = hAttempt_;
  slope_ = zNew_ / hPrev_;
  stepAccepted();
}

// From the solutions alone: the stage slopes z carry a stiff component's deviation times
// h |lambda| (a deviation the filtered estimate rightly lets pass), so a Hermite interpolant
// through them put the points between the nodes further off than the nodes by that much.
// The cubic through y_{n-1}, y_n, y_gamma and y_{n+1} errs by O(h^4); on the first step of a
// piece, the quadratic through the step's three solutions by O(h^3), the step's own order.
void TrBdf2::interpolate(double s, Vector& y) const {
  const double g = gamma_;
  if (hBefore_ == 0) {
    const double ln = (s - g) * (s - 1) / g;
    const double lg = s * (s - 1) / (g * (g - 1));
    const double l1 = s * (s - g) / (1 - g);
    y = ln * yPrev_ + lg * yGamma_ + l1 * y_;
    return;
  }
  // Nodes at -r, 0, gamma and 1 in units of the step, r = h_{n-1} / h_n.
  const double r = hBefore_ / hPrev_;
  const double lb = s * (s - g) * (s - 1) / (-r * (-r - g) * (-r - 1));
  const double ln = (s + r) * (s - g) * (s - 1) / (r * (-g) * (-1));
  const double lg = (s + r) * s * (s - 1) / ((g + r) * g * (g - 1));
  const double l1 = (s + r) * s * (s - g) / ((1 + r) * 1 * (1 - g));
  y = lb * yBefore_ + ln * yPrev_ + lg * yGamma_ + l1 * y_;
}

double TrBdf2::restart(double /*t*/, [[maybe_unused]] const Vector& y, const Vector& f,
                       double /*hmax*/, double /*hmin*/, double cutFrom) {
  assert(y == y_);
  f_ = f;
  slope_ = f;
  hPrev_ = 0;  // the step before the jump is of another piece
  newton_.jumped();
  return controller_.afterJump(nextAbsH_, cutFrom);
}

OdeResult ode23tb(const RightHandSide& f, double t0, double tf, const Vector& y0,
                  const OdeOptions& options) {
  TrBdf2 stepper;
  return integrate(stepper, f, t0, tf, y0, options, 1);
}

}  // namespace zelquin::ode
