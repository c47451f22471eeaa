// The stepper of ode15s: the numerical differentiation formulas (NDF) of orders 1 to 5 in
// backward-difference form with quasi-constant step size (Klopfenstein 1971; Shampine &
// Reichelt, "The ... ODE Suite", SIAM J. Sci. Comput. 18, 1997, section 2). The differences
// of the solution refer to an equally spaced past and are interpolated afresh when the step
// changes; each step solves its implicit formula by a simplified Newton iteration with a
// Jacobian kept over many steps; error estimates at orders k - 1, k and k + 1 choose the
// next order and step. The backward differentiation formulas (BDF) are the same code with
// kappa = 0.
#pragma once

#include <array>

#include "solvers/dense_lu.h"
#include "solvers/stepper.h"

namespace zelquin::ode {

enum class NdfFamily { kNdf, kBdf };

// The coefficients of one order k = 1 ... 5: with backward differences of spacing h, the
// formula is sum_{j=1..k} gamma_j D^j y_n + alpha (y_{n+1} - y^(0)) = h f(t_{n+1}, y_{n+1}),
// where y^(0) = sum_{j=0..k} D^j y_n predicts y_{n+1} and alpha = (1 - kappa) gamma_k. The
// local error is errorConstant |D^{k+1} y_{n+1}|, where D^{k+1} y_{n+1} = y_{n+1} - y^(0).
struct NdfOrder {
  double kappa;
  double gamma;  // sum_{j=1..k} 1/j
  double alpha;
  double errorConstant;  // kappa gamma + 1/(k + 1)
};

// Orders 0 ... 6 (0 and 6 serve only the error estimates at k - 1 and k + 1).
NdfOrder ndfOrder(NdfFamily family, int k);

// The matrices of rescaleDifferences, kept from call to call so that a change of step
// allocates nothing: one set per order k (index k), sized by prepare or else at the
// order's first use.
struct RescalingWork {
  struct Order {
    Matrix R;        // R(r)
    Matrix U;        // R(1), the same at every call
    Matrix RU;       // R(r) U
    Matrix product;  // the new differences, before they replace the old
  };
  std::array<Order, 6> orders;

  // Sizes the sets of orders 1 ... 5 for differences of n components.
  void prepare(Eigen::Index n);
};

// Replaces columns 0 ... k of D, the backward differences D^j y_n of spacing h, by those of
// spacing r h of the same interpolating polynomial (exact for polynomials of degree k).
// The columns above k are left alone.
void rescaleDifferences(Matrix& D, int k, double r, RescalingWork& work);

// The choice of order and step after a successful step at order k taken as the (k + 1)-th
// of equal steps: the weighted error estimates at orders k - 1, k and k + 1 (negative where
// the order does not exist) give ratios (RelTol / err_j)^(1/(j+1)) / bias_j with the biases
// 1.3, 1.2, 1.4 that favour keeping the order; the largest wins. factor is the step ratio,
// at most 10; 1 when the order stays and the gain would be at most 20 % (a new step costs a
// factorisation).
struct NdfChoice {
  int k;
  double factor;
};
NdfChoice chooseOrderAndStep(int k, double errLower, double err, double errHigher, double relTol);

class Ndf final : public Stepper {
 public:
  static constexpr int kMaxOrder = 5;

  // `fixedOrder` (1 ... 5) runs that order only, from the first step on, and keeps the step
  // size (for measuring the formulas); 0 chooses order and step.
  explicit Ndf(NdfFamily family = NdfFamily::kNdf, int fixedOrder = 0);

  double start(StepperContext& context, double t0, const Vector& y0, const Vector& f0, double hmax,
               double hmin) override;
  AttemptResult attempt(const StepSpan& span) override;
  void accept() override;
  void interpolate(double s, Vector& y) const override;
  const Vector& solution() const override { return y_; }
  double restart(double t, const Vector& y, const Vector& f, double hmax, double hmin,
                 double cutFrom) override;

  // The order of the step accepted last (0 before the first) and of the next attempt.
  int orderOfLastStep() const { return kLast_; }
  int order() const { return k_; }

 private:
  enum class Newton { kConverged, kFailed };

  double freshStart(const Vector& f, double hmax, double hmin);
  void formJacobian(double t, double absh);
  Newton solve(double tNew, double c);
  double norm(const Vector& v, const Vector& yNew) const;

  NdfFamily family_;
  int fixedOrder_;
  StepperContext* context_ = nullptr;

  // The history: columns j = 0 ... k of D_ are D^j y_n at spacing h_; column k + 1 holds
  // the latest correction, D^{k+1} y_n, for the estimate at order k + 1 (columns up to
  // kMaxOrder + 1).
  Matrix D_;
  RescalingWork rescaling_;
  Vector y_;  // y_n = D^0 y_n
  double h_ = 0;
  int k_ = 1;
  int kLast_ = 0;
  int equalSteps_ = 0;      // consecutive accepted steps with the present h and k
  bool freshStart_ = true;  // D^1 is still to be set from the slope: h f
  Vector slope_;            // f(t_n, y_n) on the side of the next step, while known

  // The Jacobian and the iteration matrix I - (h / alpha) J.
  Matrix J_;
  Matrix M_;
  DenseLu lu_;
  bool needJacobian_ = true;    // none yet on this side of a jump
  bool jacobianFresh_ = false;  // formed at y_n (no step accepted since)
  bool slopeKnown_ = false;     // slope_ is f at y_n
  bool factored_ = false;       // lu_ holds the factors for h_, k_ and J_
  double jacobianStep_ = 0;     // |h| of the step for which J_ was formed
  // The rate of convergence of the latest Newton iteration with the present factors (0
  // when none has been measured since they were formed).
  double newtonRate_ = 0;

  // The latest attempt.
  int errorFailures_ = 0;  // of the present step
  Vector predicted_, psi_, d_, yNew_, fNew_, residual_, scratch_;
  Eigen::Index nonFiniteComponent_ = -1;
  double nonFiniteValue_ = 0;
  int kNext_ = 1;
  // The error estimate of the attempt and of the step accepted last, and the ratio of this
  // step's first estimate to the last one when both have the same h and k (0 otherwise).
  double acceptedError_ = 0;
  double lastError_ = 0;
  double growth_ = 0;
  bool jacobianRenewed_ = false;  // this step's Newton failed with a kept Jacobian
};

}  // namespace zelquin::ode
