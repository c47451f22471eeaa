// TR-BDF2 and the integrator ode23tb built on it.
#include "solvers/trbdf2.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "solvers/error_norm.h"
#include "solvers/initial_step.h"
#include "solvers/integrator_driver.h"

namespace zelquin::ode {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The estimate is of third order: exponent 1/3, the first rejection at least halves.
constexpr StepControlParameters kControl{1.0 / 3, 0.5};

// Cubic Hermite basis on [0, 1]: y(theta) = h00 y0 + h10 dy0 + h01 y1 + h11 dy1, where dy
// are the end slopes times the interval's length.
struct Hermite {
  double h00, h10, h01, h11;
  explicit Hermite(double theta) {
    const double t2 = theta * theta;
    const double t3 = t2 * theta;
    h00 = 2 * t3 - 3 * t2 + 1;
    h10 = t3 - 2 * t2 + theta;
    h01 = -2 * t3 + 3 * t2;
    h11 = t3 - t2;
  }
};

}  // namespace

TrBdf2::TrBdf2(double refreshRatio)
    : gamma_(kTrBdf2.gamma.value()),
      d_(kTrBdf2.d.value()),
      w_(kTrBdf2.w.value()),
      e_{kTrBdf2.e[0].value(), kTrBdf2.e[1].value(), kTrBdf2.e[2].value()},
      predictor_{kTrBdf2.predictor[0].value(), kTrBdf2.predictor[1].value()},
      controller_(kControl),
      newton_(refreshRatio) {}

double TrBdf2::start(StepperContext& context, double /*t0*/, const Vector& y0, const Vector& f0,
                     double hmax, double hmin) {
  context_ = &context;
  const Eigen::Index n = y0.size();
  y_ = y0;
  f_ = f0;
  slope_ = f0;
  for (Vector* v : {&yPrev_, &yGamma_, &zPrev_, &zGamma_, &zNew_, &yNew_, &fNew_, &zStart_, &base_,
                    &errorEstimate_}) {
    v->setZero(n);
  }
  newton_.start(context, n);
  const Tolerances& tol = context.tolerances;
  nextAbsH_ = initialStepGuess(y0, f0, tol.relTol, tol.threshold, kControl.exponent, hmax, hmin);
  return nextAbsH_;
}

AttemptResult TrBdf2::newtonFailed(double absh) {
  newtonFailedInStep_ = true;
  return {AttemptOutcome::kNewtonFailed, SimplifiedNewton::kFailureShrink * absh};
}

AttemptResult TrBdf2::notFinite(double absh, double hmin, Eigen::Index component, double value) {
  error_ = kInf;
  const double next = controller_.rejected(absh, kInf, context_->tolerances.relTol, hmin);
  return {AttemptOutcome::kRejected, next, component, value};
}

AttemptResult TrBdf2::attempt(const StepSpan& span) {
  using Kind = SimplifiedNewton::Outcome::Kind;
  const Tolerances& tol = context_->tolerances;
  const double h = span.h;
  const double absh = std::abs(h);
  hAttempt_ = h;
  newton_.beginAttempt(span.timeAt(0), y_, f_, absh);
  zStart_ = h * slope_;
  for (;;) {
    // Both stages: M = I - d h J.
    SimplifiedNewton::Outcome outcome{Kind::kFailed};
    if (newton_.factor(d_ * h)) {
      // Trapezoidal stage to t_n + gamma h, from z_gamma = z_n.
      base_ = y_ + d_ * zStart_;
      zGamma_ = zStart_;
      outcome = newton_.solve(span.timeAt(gamma_), h, d_, base_, y_, zGamma_, yGamma_);
      if (outcome.kind == Kind::kConverged) {
        // BDF2 stage to t_{n+1}, from the line through z_n and z_gamma.
        base_ = y_ + w_ * zStart_ + w_ * zGamma_;
        zNew_ = predictor_[0] * zStart_ + predictor_[1] * zGamma_;
        outcome = newton_.solve(span.timeAt(1), h, d_, base_, y_, zNew_, yNew_);
      }
    }
    if (outcome.kind == Kind::kConverged) break;
    if (outcome.kind == Kind::kNotFinite) {
      return notFinite(absh, span.hmin, outcome.component, outcome.value);
    }
    if (!newton_.refreshAfterFailure()) return newtonFailed(absh);
  }

  // The filtered estimate M^{-1} (h sum_i e_i f_i): the embedded formula alone grows like
  // h |lambda| on stiff components; the filter keeps it of the size of the deviation.
  errorEstimate_ = e_[0] * zStart_ + e_[1] * zGamma_ + e_[2] * zNew_;
  newton_.apply(errorEstimate_);
  error_ = weightedMaxNorm(errorEstimate_, y_, yNew_, tol.threshold);
  if (!(error_ <= tol.relTol)) {
    return {AttemptOutcome::kRejected, controller_.rejected(absh, error_, tol.relTol, span.hmin)};
  }
  // The slope at the new solution itself, not the iteration's z_{n+1} / h: the base of a
  // later Jacobian, and the evaluation the point's row copies.
  context_->f(span.timeAt(1), yNew_, fNew_);
  const Eigen::Index bad = firstNonFinite(fNew_);
  if (bad >= 0) return notFinite(absh, span.hmin, bad, fNew_[bad]);
  nextAbsH_ = controller_.accepted(absh, error_, tol.relTol);
  if (newtonFailedInStep_) nextAbsH_ = std::min(nextAbsH_, absh);
  return {AttemptOutcome::kAccepted, nextAbsH_};
}

void TrBdf2::accept() {
  yPrev_.swap(y_);
  y_.swap(yNew_);
  f_.swap(fNew_);
  zPrev_.swap(zStart_);
  hPrev_ = hAttempt_;
  slope_ = zNew_ / hPrev_;
  newton_.stepAccepted();
  newtonFailedInStep_ = false;
}

void TrBdf2::interpolate(double s, Vector& y) const {
  // Cubic Hermite on [t_n, t_n + gamma h] through (y_n, z_n) and (y_gamma, z_gamma), and on
  // [t_n + gamma h, t_{n+1}] through (y_gamma, z_gamma) and (y_{n+1}, z_{n+1}).
  if (s <= gamma_) {
    const Hermite b(s / gamma_);
    y = b.h00 * yPrev_ + (b.h10 * gamma_) * zPrev_ + b.h01 * yGamma_ + (b.h11 * gamma_) * zGamma_;
  } else {
    const double length = 1 - gamma_;
    const Hermite b((s - gamma_) / length);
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
