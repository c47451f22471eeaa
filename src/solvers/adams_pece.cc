// ode113: the Adams-Bashforth-Moulton PECE stepper of variable order and step.
#include "solvers/adams_pece.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "solvers/adams_order_control.h"
#include "solvers/error_norm.h"
#include "solvers/integrator_driver.h"

namespace zelquin::ode {

namespace {

// |gamma*_k|, the error constants of the Adams-Moulton formulas of order k (three digits,
// as the estimates need no more): 1/2, 1/12, 1/24, 19/720, 3/160, ...
constexpr double kErrorConstant[] = {0,      0.5,     0.0833,  0.0417,  0.0264,  0.0188,  0.0143,
                                     0.0114, 0.00936, 0.00789, 0.00679, 0.00592, 0.00524, 0.00468};

// The start: the first step moves the solution by about RelTol in the weighted norm
// (|h| = sqrt(RelTol / ||f0||) / 4 when the span would be longer), as the step routine of
// Shampine & Gordon does.
constexpr double kStartFactor = 0.25;
constexpr double kStartLimit = 16;

// Two step sizes are the same when they differ only by the rounding of t + h: the driver
// hands over tNew - t, which moves by a few units in the last place of t.
bool sameStep(double h, double hold, double t, double tNew) {
  return std::abs(h - hold) <= minimumStep(std::max(std::abs(t), std::abs(tNew))) / 4;
}

}  // namespace

AdamsPece::AdamsPece(int maxOrder) : maxOrder_(std::clamp(maxOrder, 1, kMaxOrder)) {}

double AdamsPece::norm(const Vector& v) const {
  // Weights from the solution at the start of the step.
  return weightedMaxNorm(v, y_, context_->tolerances.threshold);
}

double AdamsPece::start(StepperContext& context, double /*t0*/, const Vector& y0, const Vector& f0,
                        double hmax, double hmin) {
  context_ = &context;
  const Eigen::Index n = y0.size();
  phi_ = Matrix::Zero(n, kColumns);
  y_ = y0;
  p_.resize(n);
  yNew_.resize(n);
  fp_.resize(n);
  fNew_.resize(n);
  phiK1_.resize(n);
  phiK2_.resize(n);
  scratch_.resize(n);
  return freshStart(f0, hmax, hmin);
}

double AdamsPece::freshStart(const Vector& f, double hmax, double hmin) {
  phi_.col(1) = f;
  phi_.col(2).setZero();
  scratch_ = f;
  sigma_[1] = 1;
  g_[1] = 1;
  g_[2] = 0.5;
  k_ = 1;
  kold_ = 0;
  ns_ = 0;
  hold_ = 0;
  phase1_ = true;
  const double relTol = context_->tolerances.relTol;
  const double slope = norm(f);
  double absh = hmax;
  if (relTol < kStartLimit * slope * absh * absh) absh = kStartFactor * std::sqrt(relTol / slope);
  return std::max(absh, hmin);
}

void AdamsPece::coefficients(double h) {
  const int k = k_;
  if (k >= ns_) {
    beta_[ns_] = 1;
    alpha_[ns_] = 1.0 / ns_;
    sigma_[ns_ + 1] = 1;
    double temp = ns_ * h;
    for (int i = ns_ + 1; i <= k; ++i) {
      const double old = psi_[i - 1];
      psi_[i - 1] = temp;
      beta_[i] = beta_[i - 1] * psi_[i - 1] / old;
      temp = old + h;
      alpha_[i] = h / temp;
      sigma_[i + 1] = i * alpha_[i] * sigma_[i];
    }
    psi_[k] = temp;
  }
  // g_j = c(j, 1), where c(1, q) = 1/q and c(j, q) = c(j-1, q) - alpha_{j-1} c(j-1, q+1):
  // the integrals over the step of the predictor's basis polynomials.
  double c[kColumns] = {};
  for (int q = 1; q <= k + 1; ++q) c[q] = 1.0 / q;
  g_[1] = c[1];
  for (int j = 2; j <= k + 1; ++j) {
    for (int q = 1; q <= k + 2 - j; ++q) c[q] -= alpha_[j - 1] * c[q + 1];
    g_[j] = c[1];
  }
}

AttemptResult AdamsPece::attempt(const StepSpan& span) {
  const double relTol = context_->tolerances.relTol;
  const double h = span.h;
  const double absh = std::abs(h);
  h_ = h;
  const int k = k_;

  // Coefficients for this step size and order.
  if (!sameStep(h, hold_, span.t, span.tNew)) ns_ = 0;
  if (ns_ <= kold_) ++ns_;
  coefficients(h);

  // Predict: the differences rescaled to the new step ("phi star"), p = y + h sum g_i phi_i,
  // and phi_i replaced by the partial sums phi_i + ... + phi_k (phi_1: the predicted slope).
  for (int i = ns_ + 1; i <= k; ++i) phi_.col(i) *= beta_[i];
  phi_.col(k + 2) = phi_.col(k + 1);
  phi_.col(k + 1).setZero();
  p_.setZero();
  for (int i = k; i >= 1; --i) {
    p_ += g_[i] * phi_.col(i);
    phi_.col(i) += phi_.col(i + 1);
  }
  p_ = y_ + h * p_;

  // Evaluate, and estimate the local errors at orders k, k-1 and k-2.
  context_->f(span.timeAt(1), p_, fp_);
  Eigen::Index bad = firstNonFinite(fp_);
  double badValue = bad >= 0 ? fp_[bad] : 0;
  fp_ -= phi_.col(1);  // E
  const double normE = norm(fp_);
  const double err = absh * (g_[k] - g_[k + 1]) * normE;
  erk_ = absh * sigma_[k + 1] * kErrorConstant[k] * normE;
  erkm1_ = 0;
  erkm2_ = 0;
  if (k >= 2) {
    scratch_ = phi_.col(k) + fp_;
    erkm1_ = absh * sigma_[k] * kErrorConstant[k - 1] * norm(scratch_);
  }
  if (k >= 3) {
    scratch_ = phi_.col(k - 1) + fp_;
    erkm2_ = absh * sigma_[k - 1] * kErrorConstant[k - 2] * norm(scratch_);
  }
  knew_ = orderAfterEstimates({k, erk_, erkm1_, erkm2_});

  if (err <= relTol) {
    // Correct and evaluate: the order-(k+1) Adams-Moulton value, and the slope there, which
    // is also what the output row at the step's end shows.
    yNew_ = p_ + (h * g_[k + 1]) * fp_;
    context_->f(span.timeAt(1), yNew_, fNew_);
    bad = firstNonFinite(fNew_);
    if (bad < 0) {
      phiK1_ = fNew_ - phi_.col(1);
      phiK2_ = phiK1_ - phi_.col(k + 2);
      return {AttemptOutcome::kAccepted, nextStepAfterSuccess(absh, span.hmin)};
    }
    badValue = fNew_[bad];
  }

  // Rejected (or the slope at the correction is not finite): restore the differences and
  // the psi, then retry with half the step; from the third failure at order 1.
  phase1_ = false;
  undoPrediction(h);
  const AdamsRetry retry =
      retryAfterRejection({k, erk_, erkm1_, erkm2_}, knew_, span.attempt, relTol);
  k_ = retry.k;
  return {AttemptOutcome::kRejected, std::max(span.hmin, retry.factor * absh), bad, badValue};
}

void AdamsPece::undoPrediction(double h) {
  const int k = k_;
  for (int i = 1; i <= k; ++i) phi_.col(i) = (phi_.col(i) - phi_.col(i + 1)) / beta_[i];
  for (int i = 2; i <= k; ++i) psi_[i - 1] = psi_[i] - h;
}

double AdamsPece::nextStepAfterSuccess(double absh, double hmin) {
  const int k = k_;
  // The order-(k+1) estimate is wanted when the start-up phase is over (it ends when the
  // estimates first favour a lower order or at the top order) and the order is not to be
  // lowered; it is reliable only after k + 1 steps of one size.
  const bool lower = knew_ == k - 1;
  const bool startUp = phase1_ && !lower && k != maxOrder_;
  const bool wantsErkp1 = !startUp && !lower && k + 1 <= ns_;
  const double erkp1 = wantsErkp1 ? absh * kErrorConstant[k + 1] * norm(phiK2_) : 0;
  const AdamsNext next = nextAfterSuccess({k, erk_, erkm1_, erkm2_}, knew_, erkp1, ns_, phase1_,
                                          maxOrder_, context_->tolerances.relTol);
  kNext_ = next.k;
  phase1Next_ = next.phase1;
  return std::max(hmin, next.factor * absh);
}

void AdamsPece::accept() {
  const int k = k_;
  // The differences of the corrected slopes for the next step.
  phi_.col(k + 1) = phiK1_;
  phi_.col(k + 2) = phiK2_;
  for (int i = 1; i <= k; ++i) phi_.col(i) += phiK1_;
  kold_ = k;
  hold_ = h_;
  phase1_ = phase1Next_;
  k_ = kNext_;
  y_.swap(yNew_);
}

void AdamsPece::interpolate(double s, Vector& y) const {
  // y(t) = y_{n+1} + integral from t_{n+1} to t of the polynomial through the corrected
  // slopes f_{n+1}, ..., f_{n+1-kold}; in the differences phi_1 ... phi_{kold+1} of the
  // step, y = y_{n+1} + hi sum_i g_i phi_i with hi = t - t_{n+1} and g_i the integrals of the
  // basis polynomials over [t_{n+1}, t] divided by hi.
  const double hi = (s - 1) * hold_;
  const int ki = kold_ + 1;
  double w[kColumns] = {};
  double g[kColumns] = {};
  for (int i = 1; i <= ki; ++i) w[i] = 1.0 / i;
  g[1] = 1;
  double term = 0;
  for (int j = 2; j <= ki; ++j) {
    const double psi = psi_[j - 1];
    const double gamma = (hi + term) / psi;
    const double eta = hi / psi;
    for (int i = 1; i <= ki + 1 - j; ++i) w[i] = gamma * w[i] - eta * w[i + 1];
    g[j] = w[1];
    term = psi;
  }
  y.setZero();
  for (int i = ki; i >= 1; --i) y += g[i] * phi_.col(i);
  y = y_ + hi * y;
}

double AdamsPece::restart(double /*t*/, [[maybe_unused]] const Vector& y, const Vector& f,
                          double hmax, double hmin, double /*cutFrom*/) {
  assert(y == y_);
  // The history straddles the jump: start again at order 1 from the new side's slope.
  return freshStart(f, hmax, hmin);
}

OdeResult ode113(const RightHandSide& f, double t0, double tf, const Vector& y0,
                 const OdeOptions& options) {
  AdamsPece stepper;
  return integrate(stepper, f, t0, tf, y0, options, 1);
}

}  // namespace zelquin::ode
