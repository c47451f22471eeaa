// The stepper of ode113: variable-step, variable-order (1 to 12) Adams-Bashforth-Moulton in
// PECE form with local extrapolation, in modified divided differences. Shampine & Gordon,
// "Computer Solution of Ordinary Differential Equations" (1975), whose step routine this
// follows: the order-k predictor, one evaluation, the order-(k+1) corrector, one evaluation;
// error estimates at orders k-2 ... k+1 choose the next order and step together.
#pragma once

#include "solvers/stepper.h"

namespace zelquin::ode {

class AdamsPece final : public Stepper {
 public:
  static constexpr int kMaxOrder = 12;

  // `maxOrder` below 12 caps the order (for measuring the formulas of one order).
  explicit AdamsPece(int maxOrder = kMaxOrder);

  double start(StepperContext& context, double t0, const Vector& y0, const Vector& f0, double hmax,
               double hmin) override;
  AttemptResult attempt(const StepSpan& span) override;
  void accept() override;
  void interpolate(double s, Vector& y) const override;
  const Vector& solution() const override { return y_; }
  double restart(double t, const Vector& y, const Vector& f, double hmax, double hmin,
                 double cutFrom) override;

  // The order of the step accepted last (0 before the first) and of the next attempt.
  int orderOfLastStep() const { return kold_; }
  int order() const { return k_; }

 private:
  // Indices follow the formulas: phi_1 ... phi_14 are columns 1 ... 14 (column 0 unused),
  // psi_i, alpha_i, beta_i, sigma_i, g_i are entries i.
  static constexpr int kColumns = kMaxOrder + 3;

  double freshStart(const Vector& f, double hmax, double hmin);
  void coefficients(double h);  // alpha, beta, psi, sigma, g for the attempt
  void undoPrediction(double h);
  double nextStepAfterSuccess(double absh, double hmin);
  double norm(const Vector& v) const;

  int maxOrder_;
  StepperContext* context_ = nullptr;
  Matrix phi_;  // n x kColumns: modified divided differences of f
  double psi_[kColumns] = {}, alpha_[kColumns] = {}, beta_[kColumns] = {};
  double sigma_[kColumns] = {}, g_[kColumns] = {};
  int k_ = 1;           // order of the next attempt
  int kold_ = 0;        // order of the step accepted last
  int ns_ = 0;          // steps taken with the present step size, at most kold + 1
  bool phase1_ = true;  // start-up: the order rises and the step doubles each step
  double hold_ = 0;     // the step accepted last, signed (0 before the first)

  Vector y_;              // the current solution
  Vector p_;              // the prediction of the latest attempt
  Vector yNew_;           // its correction
  Vector fp_;             // f at the prediction, then the difference E = f(p) - predicted slope
  Vector fNew_;           // f at the correction
  Vector phiK1_, phiK2_;  // the new phi_{k+1} and phi_{k+2} of an accepted attempt
  Vector scratch_;        // a difference whose norm is wanted

  // The latest attempt: its order, step, estimates and the order it chose.
  double h_ = 0;
  double erk_ = 0, erkm1_ = 0, erkm2_ = 0;
  int knew_ = 1;
  int kNext_ = 1;
  bool phase1Next_ = true;
};

}  // namespace zelquin::ode
