// What the implicit one-step steppers (Trapezoid, TrBdf2) share: the simplified Newton
// iteration of their stages with its retry policy, the step control of an error estimate of
// third order, and the handling of an attempt's end (the rejection, the slope at the new
// solution, the growth held back after a Newton failure).
#pragma once

#include <cmath>
#include <optional>

#include "solvers/simplified_newton.h"
#include "solvers/step_control.h"
#include "solvers/stepper.h"

namespace zelquin::ode {

class NewtonOneStepper : public Stepper {
 public:
  const Vector& solution() const final { return y_; }

  // The error estimate of the latest attempt and its norm (for tests of the estimate).
  const Vector& lastErrorEstimate() const { return errorEstimate_; }
  double lastError() const { return error_; }

 protected:
  // The estimate is of third order: exponent 1/3, the first rejection at least halves.
  static constexpr StepControlParameters kControl{1.0 / 3, 0.5};

  // `refreshRatio` as SimplifiedNewton's (Inf leaves out the step-size rule, for tests).
  explicit NewtonOneStepper(double refreshRatio);

  // The common part of start(): takes (y0, f0) as the current solution, sizes yNew_, fNew_,
  // base_ and errorEstimate_ and the iteration, and returns the first |h|.
  double begin(StepperContext& context, const Vector& y0, const Vector& f0, double hmax,
               double hmin);

  // Solves the attempt's stages from the current solution, with the iteration matrix
  // factored for c h = `ch`: `stages()` runs them on those factors and returns the outcome
  // of the last solve it made. A failure with a stale Jacobian retries with a fresh one.
  // Returns nothing when the stages converged, else the attempt's result.
  template <typename Stages>
  std::optional<AttemptResult> solveStages(const StepSpan& span, double ch, Stages&& stages) {
    using Kind = SimplifiedNewton::Outcome::Kind;
    const double absh = std::abs(span.h);
    newton_.beginAttempt(span.timeAt(0), y_, f_, absh);
    for (;;) {
      SimplifiedNewton::Outcome outcome{Kind::kFailed};
      if (newton_.factor(ch)) outcome = stages();
      if (outcome.kind == Kind::kConverged) return std::nullopt;
      if (outcome.kind == Kind::kNotFinite) {
        return notFinite(absh, span.hmin, outcome.component, outcome.value);
      }
      if (!newton_.refreshAfterFailure()) return newtonFailed(absh);
    }
  }

  // The norm of errorEstimate_ into error_; the retry when it misses the tolerance.
  std::optional<AttemptResult> judgeError(const StepSpan& span);

  // The end of an attempt whose error met the tolerance, with yNew_ its solution: f there
  // into fNew_ (the slope itself, not the iteration's z / h: the base of a later Jacobian,
  // and the evaluation the point's row copies), and the next |h|.
  AttemptResult acceptAttempt(const StepSpan& span);

  // The common part of accept(), after the stepper's own.
  void stepAccepted();

  StepController controller_;
  SimplifiedNewton newton_;
  StepperContext* context_ = nullptr;
  Vector y_;            // the current solution
  Vector f_;            // f(t_n, y_n) itself: the base of the Jacobian
  Vector yNew_, fNew_;  // the latest attempt's solution and f there
  Vector base_;
  Vector errorEstimate_;
  double error_ = 0;
  double nextAbsH_ = 0;

 private:
  AttemptResult newtonFailed(double absh);
  AttemptResult notFinite(double absh, double hmin, Eigen::Index component, double value);

  bool newtonFailedInStep_ = false;  // no growth after a step that needed a smaller h
};

}  // namespace zelquin::ode
