// The stepper of ode23s: the modified Rosenbrock pair of orders 2 and 3 (Shampine & Reichelt
// 1997, section 4.1). Linearly implicit: each attempt solves three linear systems with
// W = I - h d J and needs no iteration; L-stable; the order-3 companion serves only the error
// estimate. The Jacobian J and the time derivative T are formed at the start of every step
// (a rejected attempt keeps them and refactors W for its new h); the last stage is the slope
// at the new solution, the next step's first.
#pragma once

#include "solvers/dense_lu.h"
#include "solvers/step_control.h"
#include "solvers/stepper.h"

namespace zelquin::ode {

// The constants of the pair and its step control.
struct Rosenbrock23Constants {
  static constexpr double kD = 0.29289321881345254;   // 1 / (2 + sqrt 2)
  static constexpr double kE32 = 7.4142135623730950;  // 6 + sqrt 2
  // Error exponent 1/3 (an estimate of order 2), first-rejection floor x0.5, as ode23.
  static constexpr StepControlParameters kControl{1.0 / 3, 0.5};
};

// All work vectors are sized once in start(); a step allocates nothing but what Eigen's LU
// needs for the factorisation.
class Rosenbrock23 final : public Stepper {
 public:
  Rosenbrock23();

  double start(StepperContext& context, double t0, const Vector& y0, const Vector& f0, double hmax,
               double hmin) override;
  AttemptResult attempt(const StepSpan& span) override;
  void accept() override;
  void interpolate(double s, Vector& y) const override;
  const Vector& solution() const override { return y_; }
  double restart(double t, const Vector& y, const Vector& f, double hmax, double hmin,
                 double cutFrom) override;

  // The latest attempt's error norm and estimate e = (h/6)(k1 - 2 k2 + k3), and the time
  // derivative the step used (for tests).
  double lastError() const { return error_; }
  const Vector& lastErrorEstimate() const { return errorEstimate_; }
  const Vector& timeDerivative() const { return T_; }

 private:
  // J and T at the step's start on the side of its jumps that the step covers; false if
  // the evaluation for T was not finite (its component is left in badComponent_).
  bool formDerivatives(const StepSpan& span);
  AttemptResult rejectNonFinite(double absh, double hmin, const Vector& v, Eigen::Index bad);

  StepController controller_;
  StepperContext* context_ = nullptr;
  DenseLu lu_;
  Matrix J_;                       // df/dy at the current solution
  Matrix W_;                       // I - h d J for the latest attempt
  Vector T_;                       // df/dt at the current solution
  bool derivativesFresh_ = false;  // J and T belong to the step being attempted

  Vector y_;      // the current solution
  Vector f_;      // f at the current solution (F0)
  Vector yPrev_;  // the solution at the start of the step accepted last
  Vector yNew_;   // the solution proposed by the latest attempt
  Vector fNew_;   // F2 = f at yNew_
  Vector yStage_, f1_;
  Vector k1_, k2_, k3_;
  Vector k1Prev_, k2Prev_;  // k1 and k2 of the step accepted last, for the interpolant
  Vector scratch_;
  Vector errorEstimate_;
  double hAttempt_ = 0;  // signed step of the latest attempt
  double hPrev_ = 0;     // signed step accepted last
  double error_ = 0;
  double nextAbsH_ = 0;  // |h| proposed after the step accepted last
};

}  // namespace zelquin::ode
