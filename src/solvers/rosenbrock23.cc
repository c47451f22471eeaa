// The Rosenbrock stepper and the integrator ode23s built on it.
#include "solvers/rosenbrock23.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "solvers/error_norm.h"
#include "solvers/initial_step.h"
#include "solvers/integrator_driver.h"

namespace zelquin::ode {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kSqrtEps = std::sqrt(std::numeric_limits<double>::epsilon());

}  // namespace

Rosenbrock23::Rosenbrock23() : controller_(Rosenbrock23Constants::kControl) {}

double Rosenbrock23::start(StepperContext& context, double /*t0*/, const Vector& y0,
                           const Vector& f0, double hmax, double hmin) {
  context_ = &context;
  const Eigen::Index n = y0.size();
  y_ = y0;
  f_ = f0;
  J_.resize(n, n);
  W_.resize(n, n);
  T_.resize(n);
  for (Vector* v : {&yPrev_, &yNew_, &fNew_, &yStage_, &f1_, &k1_, &k2_, &k3_, &k1Prev_, &k2Prev_,
                    &scratch_, &errorEstimate_}) {
    v->resize(n);
  }
  derivativesFresh_ = false;
  // rh = 1.25 ||f0|| / RelTol^(1/3), the same guess as ode23's.
  const Tolerances& tol = context.tolerances;
  nextAbsH_ = initialStepGuess(y0, f0, tol.relTol, tol.threshold,
                               Rosenbrock23Constants::kControl.exponent, hmax, hmin);
  return nextAbsH_;
}

bool Rosenbrock23::formDerivatives(const StepSpan& span) {
  const double t = span.timeAt(0);
  context_->jacobian(t, y_, f_, J_);
  // T = (f(t + dt, y) - f(t, y)) / dt with an increment in the direction of the step that
  // never leaves it: t + dt is looked up on the step's side of its jumps like the stages,
  // so that an increment as long as the step (a short step just below a jump) or one going
  // backward cannot reach the other side.
  const double absh = std::abs(span.h);
  const double dt =
      std::copysign(std::min(kSqrtEps * std::max(std::abs(span.t), absh), absh), span.h);
  const double tShifted = span.sides.at(span.t + dt);
  const double step = tShifted - t;  // the increment actually taken
  if (step == 0) {
    T_.setZero();
    return true;
  }
  context_->f(tShifted, y_, scratch_);
  if (firstNonFinite(scratch_) >= 0) return false;
  T_ = (scratch_ - f_) / step;
  return true;
}

AttemptResult Rosenbrock23::rejectNonFinite(double absh, double hmin, const Vector& v,
                                            Eigen::Index bad) {
  error_ = kInf;
  const double next = controller_.rejected(absh, error_, context_->tolerances.relTol, hmin);
  return {AttemptOutcome::kRejected, next, bad, v[bad]};
}

AttemptResult Rosenbrock23::attempt(const StepSpan& span) {
  constexpr double d = Rosenbrock23Constants::kD;
  constexpr double e32 = Rosenbrock23Constants::kE32;
  const Tolerances& tol = context_->tolerances;
  OdeStats& stats = context_->stats;
  const double h = span.h;
  const double absh = std::abs(h);
  hAttempt_ = h;

  // Fresh at the start of every step (accept and restart mark them stale); a retry of the
  // same step keeps them, unless the evaluation for T was not finite.
  if (!derivativesFresh_) {
    if (!formDerivatives(span)) {
      return rejectNonFinite(absh, span.hmin, scratch_, firstNonFinite(scratch_));
    }
    derivativesFresh_ = true;
  }

  W_ = (-h * d) * J_;
  W_.diagonal().array() += 1;
  ++stats.decompositions;
  if (!lu_.factor(W_)) {
    // No solution of the stages at this h (1/(h d) is an eigenvalue of J, or J is not
    // finite): a failed attempt like a Newton failure of the other stiff methods; a shorter
    // step moves h d J away from the identity.
    error_ = kInf;
    const double next = controller_.rejected(absh, error_, tol.relTol, span.hmin);
    return {AttemptOutcome::kNewtonFailed, next};
  }

  // k1 = W^-1 (F0 + h d T)
  k1_ = f_ + (h * d) * T_;
  lu_.solve(k1_);
  ++stats.solves;
  // F1 = f(t + h/2, y + h/2 k1); k2 = W^-1 (F1 - k1) + k1
  yStage_ = y_ + (h / 2) * k1_;
  context_->f(span.timeAt(0.5), yStage_, f1_);
  if (const Eigen::Index bad = firstNonFinite(f1_); bad >= 0) {
    return rejectNonFinite(absh, span.hmin, f1_, bad);
  }
  k2_ = f1_ - k1_;
  lu_.solve(k2_);
  ++stats.solves;
  k2_ += k1_;
  // y_{n+1} = y + h k2; F2 = f(t_{n+1}, y_{n+1})
  yNew_ = y_ + h * k2_;
  context_->f(span.timeAt(1), yNew_, fNew_);
  if (const Eigen::Index bad = firstNonFinite(fNew_); bad >= 0) {
    return rejectNonFinite(absh, span.hmin, fNew_, bad);
  }
  // k3 = W^-1 (F2 - e32 (k2 - F1) - 2 (k1 - F0) + h d T)
  k3_ = fNew_ - e32 * (k2_ - f1_) - 2 * (k1_ - f_) + (h * d) * T_;
  lu_.solve(k3_);
  ++stats.solves;

  errorEstimate_ = (h / 6) * (k1_ - 2 * k2_ + k3_);
  error_ = weightedMaxNorm(errorEstimate_, y_, yNew_, tol.threshold);
  if (error_ <= tol.relTol) {
    nextAbsH_ = controller_.accepted(absh, error_, tol.relTol);
    return {AttemptOutcome::kAccepted, nextAbsH_};
  }
  return {AttemptOutcome::kRejected, controller_.rejected(absh, error_, tol.relTol, span.hmin)};
}

void Rosenbrock23::accept() {
  yPrev_.swap(y_);
  y_.swap(yNew_);
  f_.swap(fNew_);
  k1Prev_.swap(k1_);
  k2Prev_.swap(k2_);
  hPrev_ = hAttempt_;
  derivativesFresh_ = false;
}

void Rosenbrock23::interpolate(double s, Vector& y) const {
  // y(t_n + s h) = y_n + h [s (1 - s) k1 + s (s - 2d) k2] / (1 - 2d)
  constexpr double d = Rosenbrock23Constants::kD;
  const double scale = hPrev_ / (1 - 2 * d);
  y = yPrev_ + (scale * s * (1 - s)) * k1Prev_ + (scale * s * (s - 2 * d)) * k2Prev_;
}

double Rosenbrock23::restart(double /*t*/, [[maybe_unused]] const Vector& y, const Vector& f,
                             double /*hmax*/, double /*hmin*/, double cutFrom) {
  assert(y == y_);
  // The next step forms J and T afresh, from this slope of the side it covers.
  f_ = f;
  derivativesFresh_ = false;
  return controller_.afterJump(nextAbsH_, cutFrom);
}

OdeResult ode23s(const RightHandSide& f, double t0, double tf, const Vector& y0,
                 const OdeOptions& options) {
  Rosenbrock23 stepper;
  return integrate(stepper, f, t0, tf, y0, options, 1);
}

}  // namespace zelquin::ode
