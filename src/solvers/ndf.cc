// ode15s: the variable-order NDF stepper with quasi-constant step size.
#include "solvers/ndf.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "solvers/error_norm.h"
#include "solvers/integrator_driver.h"
#include "solvers/newton_monitor.h"

namespace zelquin::ode {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Klopfenstein's kappa for orders 1 ... 5, chosen by Shampine and Reichelt so that each NDF
// allows a step 26 % (orders 1 to 3) or 12 % (order 4) longer than the BDF of its order at
// the same error, at a small loss of stability angle; order 5 is the BDF itself.
constexpr double kKappa[] = {0, -0.1850, -1.0 / 9, -0.0823, -0.0415, 0, 0};

// The start: a first step of about sqrt(RelTol) / (1.25 |f0|) in the weighted norm.
constexpr double kStartSafety = 1.25;

// Rejections: the first shrinks by the estimate (with this safety, by at most this floor),
// later ones halve, and the third of one step returns to order 1.
constexpr double kRejectionSafety = 0.833;
constexpr double kRejectionFloor = 0.1;
constexpr double kLaterRejection = 0.5;
constexpr int kRejectionsToOrderOne = 3;

// A Newton iteration that fails with a fresh Jacobian retries with this fraction of h.
constexpr double kNewtonShrink = 0.3;

// On the approach to a fold (Van der Pol's, say) the error at constant h grows from step to
// step and each step goes: Newton failure with the kept Jacobian, a fresh one, an error
// rejection, an accepted retry; holding that h for k + 1 steps repeats it at every step.
// So a step accepted after such a rejection predicts the next step's error from the growth
// measured between the last two steps of equal h, and when that predicts a failure shrinks
// at once, as a rejection would (the same safety), by at most this floor.
constexpr double kPredictedShrinkFloor = 0.5;

// The Newton iteration stops when its estimated distance to the solution is below this
// fraction of RelTol (in the weighted norm of the error test). The estimated error is
// accepted only a fraction of the local error the test allows; a tighter goal (the
// shared newtonTolerance, down to 3e-5 RelTol at RelTol 1e-9) buys no accuracy here and
// cost up to twice the evaluations on Van der Pol and Robertson (bench/README.md).
constexpr double kNewtonFraction = 0.3;

// A Jacobian kept from earlier steps is formed afresh when the step has changed by more
// than this factor since: one from a fast transition misleads the iteration on the long
// steps of the slow phase that follows.
constexpr double kJacobianStepRange = 10;

// The order and step choice: biases favouring the present order, the largest growth, and
// the smallest growth worth a new step size.
constexpr double kBiasLower = 1.3;
constexpr double kBiasSame = 1.2;
constexpr double kBiasHigher = 1.4;
constexpr double kMaxGrowth = 10;
constexpr double kWorthwhileGrowth = 1.2;

// Two step sizes are the same when they differ only by the rounding of t + h: the driver
// hands over tNew - t, which moves by a few units in the last place of t.
bool sameStep(double h, double hold, double t, double tNew) {
  return std::abs(h - hold) <= minimumStep(std::max(std::abs(t), std::abs(tNew))) / 4;
}

}  // namespace

NdfOrder ndfOrder(NdfFamily family, int k) {
  double gamma = 0;
  for (int j = 1; j <= k; ++j) gamma += 1.0 / j;
  const double kappa = family == NdfFamily::kNdf && k >= 1 && k <= 5 ? kKappa[k] : 0;
  return {kappa, gamma, (1 - kappa) * gamma, kappa * gamma + 1.0 / (k + 1)};
}

namespace {

// R(r)_ij = prod_{m=1..i} (m - 1 - r j) / m: row i of the i-th differences, at spacing h,
// of the Newton basis polynomials of spacing r h (R_0j = 1, R_i0 = 0 for i >= 1).
void differenceBasis(int k, double ratio, Matrix& R) {
  R.setZero(k + 1, k + 1);
  R.row(0).setOnes();
  for (int j = 1; j <= k; ++j) {
    double product = 1;
    for (int i = 1; i <= k; ++i) {
      product *= (i - 1 - ratio * j) / i;
      R(i, j) = product;
    }
  }
}

}  // namespace

void RescalingWork::prepare(Eigen::Index n) {
  for (int k = 1; k < int(orders.size()); ++k) {
    Order& order = orders[std::size_t(k)];
    order.R.resize(k + 1, k + 1);
    differenceBasis(k, 1, order.U);
    order.RU.resize(k + 1, k + 1);
    order.product.resize(n, k + 1);
  }
}

void rescaleDifferences(Matrix& D, int k, double r, RescalingWork& work) {
  // With U = R(1) the new differences are D R(r) U (as columns; U U = I).
  RescalingWork::Order& order = work.orders[std::size_t(k)];
  if (order.U.rows() != k + 1) differenceBasis(k, 1, order.U);
  differenceBasis(k, r, order.R);
  order.RU.noalias() = order.R * order.U;
  order.product.noalias() = D.leftCols(k + 1) * order.RU;
  D.leftCols(k + 1) = order.product;
}

NdfChoice chooseOrderAndStep(int k, double errLower, double err, double errHigher, double relTol) {
  const auto ratio = [relTol](double e, int j, double bias) {
    if (e < 0) return 0.0;  // no such order
    return e == 0 ? kInf : std::pow(relTol / e, 1.0 / (j + 1)) / bias;
  };
  int best = k;
  double r = ratio(err, k, kBiasSame);
  const double lower = ratio(errLower, k - 1, kBiasLower);
  if (lower > r) {
    best = k - 1;
    r = lower;
  }
  const double higher = ratio(errHigher, k + 1, kBiasHigher);
  if (higher > r) {
    best = k + 1;
    r = higher;
  }
  const double factor = std::min(kMaxGrowth, r);
  if (best == k && factor <= kWorthwhileGrowth) return {k, 1};
  return {best, factor};
}

Ndf::Ndf(NdfFamily family, int fixedOrder)
    : family_(family), fixedOrder_(std::clamp(fixedOrder, 0, kMaxOrder)) {}

double Ndf::norm(const Vector& v, const Vector& yNew) const {
  return weightedMaxNorm(v, y_, yNew, context_->tolerances.threshold);
}

double Ndf::start(StepperContext& context, double /*t0*/, const Vector& y0, const Vector& f0,
                  double hmax, double hmin) {
  context_ = &context;
  const Eigen::Index n = y0.size();
  D_ = Matrix::Zero(n, kMaxOrder + 2);
  rescaling_.prepare(n);
  y_ = y0;
  J_ = Matrix::Zero(n, n);
  M_.resize(n, n);
  for (Vector* v : {&slope_, &predicted_, &psi_, &d_, &yNew_, &fNew_, &residual_, &scratch_}) {
    v->resize(n);
  }
  return freshStart(f0, hmax, hmin);
}

double Ndf::freshStart(const Vector& f, double hmax, double hmin) {
  // Order 1 (or the fixed order) from y and its slope alone; the Jacobian is formed at the
  // first attempt, where the side of the jumps it must look at is known. The slope is that
  // side's: the driver evaluated it there.
  D_.setZero();
  D_.col(0) = y_;
  slope_ = f;
  slopeKnown_ = true;
  freshStart_ = true;
  needJacobian_ = true;
  jacobianFresh_ = false;
  factored_ = false;
  k_ = fixedOrder_ > 0 ? fixedOrder_ : 1;
  kNext_ = k_;
  kLast_ = 0;
  equalSteps_ = 0;
  errorFailures_ = 0;
  const double rh = kStartSafety * weightedMaxNorm(f, y_, context_->tolerances.threshold) /
                    std::sqrt(context_->tolerances.relTol);
  double absh = hmax;
  if (absh * rh > 1) absh = 1 / rh;
  return std::max(absh, hmin);
}

void Ndf::formJacobian(double t, double absh) {
  // The finite differences need the true slope at y_n, never a Newton residual.
  if (!slopeKnown_ && !context_->jacobian.analytic()) {
    context_->f(t, y_, slope_);
    slopeKnown_ = true;
  }
  context_->jacobian(t, y_, slope_, J_);
  jacobianStep_ = absh;
  needJacobian_ = false;
  jacobianFresh_ = true;
  factored_ = false;
}

Ndf::Newton Ndf::solve(double tNew, double c) {
  // d = y_{n+1} - y^(0) solves c f(t_{n+1}, y^(0) + d) - psi - d = 0.
  // A rate measured with the same factors lets the first correction show convergence.
  d_.setZero();
  yNew_ = predicted_;
  const double relTol = context_->tolerances.relTol;
  const double tolerance =
      relTol * std::max(10 * std::numeric_limits<double>::epsilon() / relTol, kNewtonFraction);
  NewtonMonitor monitor(tolerance, newtonRate_);
  for (;;) {
    context_->f(tNew, yNew_, fNew_);
    const Eigen::Index bad = firstNonFinite(fNew_);
    if (bad >= 0) {
      nonFiniteComponent_ = bad;
      nonFiniteValue_ = fNew_[bad];
      return Newton::kFailed;
    }
    residual_ = c * fNew_ - psi_ - d_;
    lu_.solve(residual_);
    ++context_->stats.solves;
    yNew_ += residual_;
    d_ += residual_;
    const double delta = norm(residual_, yNew_);
    switch (monitor.after(delta, norm(yNew_, yNew_))) {
      case NewtonMonitor::Verdict::kConverged:
        if (monitor.iterations() >= 2) newtonRate_ = monitor.rate();
        return Newton::kConverged;
      case NewtonMonitor::Verdict::kFailed:
        newtonRate_ = 0;
        return Newton::kFailed;
      case NewtonMonitor::Verdict::kGoOn:
        break;
    }
  }
}

AttemptResult Ndf::attempt(const StepSpan& span) {
  const double relTol = context_->tolerances.relTol;
  const double h = span.h;
  const double absh = std::abs(h);

  // 1. The history for this step size: at a fresh start D^1 = h f; otherwise the
  // differences of the same polynomial at the new spacing.
  if (freshStart_) {
    D_.col(1) = h * slope_;
    freshStart_ = false;
    factored_ = false;
  } else if (!sameStep(h, h_, span.t, span.tNew)) {
    rescaleDifferences(D_, k_, h / h_, rescaling_);
    equalSteps_ = 0;
    factored_ = false;
  }
  h_ = h;
  if (span.attempt == 1) {
    growth_ = 0;
    jacobianRenewed_ = false;
  }
  if (!jacobianFresh_ &&
      (absh > kJacobianStepRange * jacobianStep_ || kJacobianStepRange * absh < jacobianStep_)) {
    needJacobian_ = true;
  }
  if (needJacobian_) formJacobian(span.timeAt(0), absh);

  // 2. Predict, and solve the formula; a failure with a Jacobian kept from earlier steps is
  // retried once with a fresh one, a failure with a fresh one (or a singular iteration
  // matrix) asks for a shorter step.
  const int k = k_;
  const NdfOrder formula = ndfOrder(family_, k);
  predicted_ = D_.leftCols(k + 1).rowwise().sum();
  psi_.setZero();
  for (int j = 1; j <= k; ++j) psi_ += ndfOrder(family_, j).gamma * D_.col(j);
  psi_ /= formula.alpha;
  const double c = h / formula.alpha;
  const double tNew = span.timeAt(1);
  nonFiniteComponent_ = -1;
  for (;;) {
    if (!factored_) {
      M_ = -c * J_;
      M_.diagonal().array() += 1;
      ++context_->stats.decompositions;
      factored_ = lu_.factor(M_);
      newtonRate_ = 0;
    }
    if (factored_ && solve(tNew, c) == Newton::kConverged) break;
    if (jacobianFresh_) {
      return {AttemptOutcome::kNewtonFailed, kNewtonShrink * absh, nonFiniteComponent_,
              nonFiniteValue_};
    }
    formJacobian(span.timeAt(0), absh);
    jacobianRenewed_ = true;
    nonFiniteComponent_ = -1;
  }

  // 3. The error test.
  const double err = formula.errorConstant * norm(d_, yNew_);
  if (growth_ == 0 && equalSteps_ >= 1 && lastError_ > 0)
    growth_ = err / lastError_;  // h and k as last step
  if (!(err <= relTol)) {
    ++errorFailures_;
    double factor = kLaterRejection;
    if (errorFailures_ == 1) {
      factor = std::max(kRejectionFloor, kRejectionSafety * std::pow(relTol / err, 1.0 / (k + 1)));
    }
    if (errorFailures_ >= kRejectionsToOrderOne && fixedOrder_ == 0 && k_ > 1) {
      k_ = 1;
      factored_ = false;
    }
    return {AttemptOutcome::kRejected, factor * absh};
  }

  // 4. Accepted: the next order and step, from the differences as accept will update them,
  // after k + 1 equal steps without a rejection.
  kNext_ = k;
  double factor = 1;
  if (fixedOrder_ == 0 && span.attempt == 1 && errorFailures_ == 0 && equalSteps_ + 1 >= k + 1) {
    double errLower = -1, errHigher = -1;
    if (k > 1) {
      scratch_ = D_.col(k) + d_;  // D^k y_{n+1}
      errLower = ndfOrder(family_, k - 1).errorConstant * norm(scratch_, yNew_);
    }
    if (k < kMaxOrder) {
      scratch_ = d_ - D_.col(k + 1);  // D^{k+2} y_{n+1}
      errHigher = ndfOrder(family_, k + 1).errorConstant * norm(scratch_, yNew_);
    }
    const NdfChoice choice = chooseOrderAndStep(k, errLower, err, errHigher, relTol);
    kNext_ = choice.k;
    factor = choice.factor;
  } else if (fixedOrder_ == 0 && errorFailures_ > 0 && jacobianRenewed_ && err * growth_ > relTol) {
    const double predicted = err * growth_;
    factor = std::max(kPredictedShrinkFloor,
                      kRejectionSafety * std::pow(relTol / predicted, 1.0 / (k + 1)));
  }
  acceptedError_ = err;
  return {AttemptOutcome::kAccepted, std::max(span.hmin, factor * absh)};
}

void Ndf::accept() {
  // D^{k+1} y_{n+1} = d, and D^j y_{n+1} = D^j y_n + D^{j+1} y_{n+1} downwards. (The
  // estimate at order k + 1 used D^{k+2} y_{n+1} = d - D^{k+1} y_n already in the attempt.)
  const int k = k_;
  D_.col(k + 1) = d_;
  for (int j = k; j >= 0; --j) D_.col(j) += D_.col(j + 1);
  y_ = D_.col(0);
  kLast_ = k;
  ++equalSteps_;
  lastError_ = acceptedError_;
  errorFailures_ = 0;
  jacobianFresh_ = false;
  slopeKnown_ = false;
  if (kNext_ != k) {
    k_ = kNext_;
    equalSteps_ = 0;
    factored_ = false;
  }
}

void Ndf::interpolate(double s, Vector& y) const {
  // The Newton backward form through y_{n+1}, ..., y_{n+1-k}: with t = t_{n+1} + (s - 1) h,
  // y(t) = D^0 + sum_j D^j prod_{m=0..j-1} (s - 1 + m) / (m + 1).
  y = D_.col(0);
  double product = 1;
  for (int j = 1; j <= kLast_; ++j) {
    product *= (s - 1 + (j - 1)) / j;
    y += product * D_.col(j);
  }
}

double Ndf::restart(double /*t*/, [[maybe_unused]] const Vector& y, const Vector& f, double hmax,
                    double hmin, double /*cutFrom*/) {
  assert(y == y_);
  // The history straddles the jump, and the Jacobian belongs to the old side: start again
  // at order 1 with a fresh Jacobian on the new side.
  return freshStart(f, hmax, hmin);
}

OdeResult ode15s(const RightHandSide& f, double t0, double tf, const Vector& y0,
                 const OdeOptions& options) {
  Ndf stepper;
  return integrate(stepper, f, t0, tf, y0, options, 1);
}

}  // namespace zelquin::ode
