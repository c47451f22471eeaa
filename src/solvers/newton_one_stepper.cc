/*
 * Frames the stages that a derived stepper solves with a common start, error test and end of
 * attempt. begin() has to run first, since the other steps read the tolerances and call f through
 * the context it stores. Within an attempt judgeError() leaves its norm in error_, from which
 * acceptAttempt() derives the next step size, so they run in that order. A failed Newton solve
 * sets a flag that outlives the retries of the step until stepAccepted() clears it.
 */
#include "solvers/newton_one_stepper.h"

#include <algorithm>
#include <limits>

#include "solvers/error_norm.h"
#include "solvers/initial_step.h"

namespace zelquin::ode {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

NewtonOneStepper::NewtonOneStepper(double refreshRatio)
    : controller_(kControl), newton_(refreshRatio) {}

double NewtonOneStepper::begin(StepperContext& context, const Vector& y0, const Vector& f0,
                               double hmax, double hmin) {
  context_ = &context;
  const Eigen::Index n = y0.size();
  y_ = y0;
  f_ = f0;
  for (Vector* v : {&yNew_, &fNew_, &base_, &errorEstimate_}) v->setZero(n);
  newton_.start(context, n);
  const Tolerances& tol = context.tolerances;
  nextAbsH_ = initialStepGuess(y0, f0, tol.relTol, tol.threshold, kControl.exponent, hmax, hmin);
  return nextAbsH_;
}

std::optional<AttemptResult> NewtonOneStepper::judgeError(const StepSpan& span) {
  const Tolerances& tol = context_->tolerances;
  error_ = weightedMaxNorm(errorEstimate_, y_, yNew_, tol.threshold);
  // A NaN norm compares false here and so ends in the rejection below.
  if (error_ <= tol.relTol) return std::nullopt;
  return AttemptResult{AttemptOutcome::kRejected,
                       controller_.rejected(std::abs(span.h), error_, tol.relTol, span.hmin)};
}

AttemptResult NewtonOneStepper::acceptAttempt(const StepSpan& span) {
  const double absh = std::abs(span.h);
  context_->f(span.timeAt(1), yNew_, fNew_);
  const Eigen::Index bad = firstNonFinite(fNew_);
  // The error test has passed by now, but a slope that is not finite still rejects the attempt, as
  // it could not serve as the next f_.
  if (bad >= 0) return notFinite(absh, span.hmin, bad, fNew_[bad]);
  nextAbsH_ = controller_.accepted(absh, error_, context_->tolerances.relTol);
  // With |h| = 0.1 and a proposal of 0.4, the next step stays at 0.1.
  if (newtonFailedInStep_) nextAbsH_ = std::min(nextAbsH_, absh);
  return {AttemptOutcome::kAccepted, nextAbsH_};
}

void NewtonOneStepper::stepAccepted() {
  newton_.stepAccepted();
  newtonFailedInStep_ = false;
}

AttemptResult NewtonOneStepper::newtonFailed(double absh) {
  newtonFailedInStep_ = true;
  return {AttemptOutcome::kNewtonFailed, SimplifiedNewton::kFailureShrink * absh};
}

AttemptResult NewtonOneStepper::notFinite(double absh, double hmin, Eigen::Index component,
                                          double value) {
  // No finite estimate exists for such an attempt, so the controller and lastError() both get
  // infinity.
  error_ = kInf;
  const double next = controller_.rejected(absh, kInf, context_->tolerances.relTol, hmin);
  return {AttemptOutcome::kRejected, next, component, value};
}

}  // namespace zelquin::ode
