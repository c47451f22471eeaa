// The simplified Newton iteration that the one-step implicit integrators (ode23t, ode23tb)
// solve their stages with, and the policy for the Jacobian J and the iteration matrix
// M = I - c h J that they keep from step to step (Shampine & Reichelt 1997; Hosea &
// Shampine 1996):
// - J is formed at the start of the integration and after a jump of the model (at the
//   start of the next step, so on the side that step covers), with the true f there;
//   otherwise it is kept. It is "fresh" until a step is accepted, "stale" after that.
// - A Newton failure (or a singular M) with a stale J forms a fresh J at the start of the
//   step and retries; with a fresh J the caller retries with 0.3 h.
// - A stale J is also formed afresh at the start of an attempt whose |h| differs by more
//   than a factor 10 from the step size it was formed with. A J from a fast transition,
//   used with steps far longer than there, makes the corrections M^{-1} r vanish while the
//   residual r stays large: the rate test is fooled and the method follows a spurious slow
//   solution (Van der Pol, mu = 1000, then misses relaxation jumps).
// - M is factored again whenever c h or J changes.
// - The rate of convergence measured in a solve (two corrections or more) is kept while M's
//   factors stay: with it the next solve may stop after one correction, when
//   rate / (1 - rate) times that correction is within the tolerance (as in ode15s). A new
//   factorisation or a failure forgets it. TR-BDF2's second stage, on the first stage's
//   factors, then mostly needs one evaluation instead of two.
#pragma once

#include <limits>

#include "platform/types.h"
#include "solvers/dense_lu.h"
#include "solvers/stepper.h"

namespace zelquin::ode {

class SimplifiedNewton {
 public:
  static constexpr double kRefreshRatio = 10;    // |h| / |h of J| beyond which J is renewed
  static constexpr double kFailureShrink = 0.3;  // h after a failure with a fresh J

  // `refreshRatio` = Inf leaves out the step-size rule (tests show what it prevents).
  explicit SimplifiedNewton(double refreshRatio = kRefreshRatio) : refreshRatio_(refreshRatio) {}

  // For an integration of n equations; the first attempt forms J.
  void start(StepperContext& context, Eigen::Index n);
  // A jump of the model: the next attempt forms J afresh.
  void jumped() { due_ = true; }
  // A step was accepted: J is stale from now on.
  void stepAccepted() { fresh_ = false; }

  // At the start of an attempt from (t, y), where fy = f(t, y) exactly (t on the side the
  // step covers), with step size absh: forms J when it is due (see above). The three stay
  // referenced until the attempt ends.
  void beginAttempt(double t, const Vector& y, const Vector& fy, double absh);

  // After a failed iteration or a singular M: true if J was stale and a fresh one has been
  // formed (the caller retries the step), false if it was fresh (the caller shrinks h).
  bool refreshAfterFailure();

  // Makes M = I - ch J the factored matrix; false if it is singular.
  bool factor(double ch);

  struct Outcome {
    enum class Kind { kConverged, kFailed, kNotFinite };
    Kind kind;
    Eigen::Index component = -1;  // kNotFinite: the first component of f that was not finite
    double value = 0;             // and its value
  };

  // Solves z = h f(tau, base + a z) for z from the z given, with M factored for c h = a h;
  // x = base + a z on return. Each iteration evaluates f once at the current x; a change of
  // z by Delta changes the solution by a Delta, measured in the error norm with the weights
  // max(|yStart|, |x|, threshold).
  Outcome solve(double tau, double h, double a, const Vector& base, const Vector& yStart, Vector& z,
                Vector& x);

  // b = M^{-1} b.
  void apply(Vector& b);
  // out = J v with the J in use.
  void multiplyByJacobian(const Vector& v, Vector& out) const { out.noalias() = J_ * v; }

  bool fresh() const { return fresh_; }
  int iterations() const { return iterations_; }  // of the latest solve

 private:
  void formJacobian();

  double refreshRatio_;
  StepperContext* context_ = nullptr;
  Matrix J_;
  Matrix M_;
  DenseLu lu_;
  Vector fx_, delta_;
  bool due_ = true;          // form J at the next attempt
  bool fresh_ = false;       // J was formed at the current step start
  double jacobianAbsH_ = 0;  // |h| of the attempt that formed J
  double factoredCh_ = std::numeric_limits<double>::quiet_NaN();  // NaN: M must be factored
  bool factoredOk_ = false;
  int iterations_ = 0;
  double rate_ = 0;  // measured with the current factors of M; 0: none
  // The start of the current attempt.
  double t_ = 0;
  const Vector* y_ = nullptr;
  const Vector* fy_ = nullptr;
  double absh_ = 0;
};

}  // namespace zelquin::ode
