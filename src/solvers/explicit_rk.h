// The stepper of the explicit Runge-Kutta pairs (ode45, ode23): one step of a tableau of
// runge_kutta_tableaus.h with its embedded error estimate, first-same-as-last stage and
// continuous extension. Dormand & Prince (1980); Bogacki & Shampine (1989).
#pragma once

#include "solvers/runge_kutta_tableaus.h"
#include "solvers/step_control.h"
#include "solvers/stepper.h"

namespace zelquin::ode {

// An explicit pair and the tuning that goes with it.
struct ExplicitMethod {
  const RungeKuttaTableau& tableau;
  StepControlParameters control;
  double defaultRefine;
};

// ode45: Dormand-Prince 5(4), error exponent 1/5, first rejection at least x0.1, Refine 4
// because its steps are long. ode23: Bogacki-Shampine 3(2), exponent 1/3, floor x0.5.
extern const ExplicitMethod kOde45Method;
extern const ExplicitMethod kOde23Method;

// All work vectors are sized once in start(); a step allocates nothing.
class ExplicitRungeKutta final : public Stepper {
 public:
  explicit ExplicitRungeKutta(const ExplicitMethod& method);

  double start(StepperContext& context, double t0, const Vector& y0, const Vector& f0, double hmax,
               double hmin) override;
  AttemptResult attempt(const StepSpan& span) override;
  void accept() override;
  void interpolate(double s, Vector& y) const override;
  const Vector& solution() const override { return y_; }
  double restart(double t, const Vector& y, const Vector& f, double hmax, double hmin,
                 double cutFrom) override;

  // The error norm of the latest attempt (for tests of the estimate).
  double lastError() const { return error_; }

 private:
  int stages_;
  double a_[kMaxStages][kMaxStages];
  double c_[kMaxStages];
  double e_[kMaxStages];
  double interpolant_[kMaxStages][kMaxInterpolantDegree];
  double exponent_;
  StepController controller_;

  StepperContext* context_ = nullptr;
  Vector y_;      // the current solution
  Vector yPrev_;  // the solution at the start of the step accepted last
  Vector yNew_;   // the solution proposed by the latest attempt
  Vector yStage_;
  Vector errorEstimate_;
  // The stages of the latest attempt; k_[0] is f at the current solution, and after an
  // accepted step k_[0] and k_[stages_ - 1] have changed places.
  Vector k_[kMaxStages];
  double hAttempt_ = 0;  // signed step of the latest attempt
  double hPrev_ = 0;     // signed step accepted last
  double error_ = 0;
  double nextAbsH_ = 0;  // |h| proposed after the step accepted last
};

}  // namespace zelquin::ode
