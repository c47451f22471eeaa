// TR-BDF2 and the integrator ode23tb built on it.
#include "solvers/trbdf2.h"

#include <algorithm>
#include <cassert>

#include "solvers/cubic_hermite.h"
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
  for (Vector* v : {&yPrev_, &yGamma_, &zPrev_, &zGamma_, &zNew_, &zStart_}) v->setZero(n);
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
  yPrev_.swap(y_);
  y_.swap(yNew_);
  f_.swap(fNew_);
  zPrev_.swap(zStart_);
  hPrev_ = hAttempt_;
  slope_ = zNew_ / hPrev_;
  stepAccepted();
}

void TrBdf2::interpolate(double s, Vector& y) const {
  // Cubic Hermite on [t_n, t_n + gamma h] through (y_n, z_n) and (y_gamma, z_gamma), and on
  // [t_n + gamma h, t_{n+1}] through (y_gamma, z_gamma) and (y_{n+1}, z_{n+1}).
  if (s <= gamma_) {
    const CubicHermite b(s / gamma_);
    y = b.h00 * yPrev_ + (b.h10 * gamma_) * zPrev_ + b.h01 * yGamma_ + (b.h11 * gamma_) * zGamma_;
  } else {
    const double length = 1 - gamma_;
    const CubicHermite b((s - gamma_) / length);
    y = b.h00 * yGamma_ + (b.h10 * length) * zGamma_ + b.h01 * y_ + (b.h11 * length) * zNew_;
  }
}

double TrBdf2::restart(double /*t*/, [[maybe_unused]] const Vector& y, const Vector& f,
                       double /*hmax*/, double /*hmin*/, double cutFrom) {
  assert(y == y_);
  f_ = f;
  slope_ = f;
  newton_.jumped();
  // As the explicit one-step methods: go on with the proposal, or with the step planned
  // before a cut to the jump when only the growth limit held the proposal back.
  return controller_.heldByGrowthLimit() ? std::max(nextAbsH_, cutFrom) : nextAbsH_;
}

OdeResult ode23tb(const RightHandSide& f, double t0, double tf, const Vector& y0,
                  const OdeOptions& options) {
  TrBdf2 stepper;
  return integrate(stepper, f, t0, tf, y0, options, 1);
}

}  // namespace zelquin::ode
