// The simplified Newton iteration of the one-step implicit integrators and its Jacobian
// policy.
#include "solvers/simplified_newton.h"

#include <cmath>

#include "solvers/error_norm.h"
#include "solvers/newton_monitor.h"

namespace zelquin::ode {

void SimplifiedNewton::start(StepperContext& context, Eigen::Index n) {
  context_ = &context;
  J_.resize(n, n);
  M_.resize(n, n);
  fx_.resize(n);
  delta_.resize(n);
  // Leaves J to the first beginAttempt, because t, y and fy are not known here.
  due_ = true;
  fresh_ = false;
  factoredCh_ = std::numeric_limits<double>::quiet_NaN();
}

void SimplifiedNewton::formJacobian() {
  context_->jacobian(t_, *y_, *fy_, J_);
  due_ = false;
  fresh_ = true;
  jacobianAbsH_ = absh_;
  factoredCh_ = std::numeric_limits<double>::quiet_NaN();
}

void SimplifiedNewton::beginAttempt(double t, const Vector& y, const Vector& fy, double absh) {
  t_ = t;
  y_ = &y;
  fy_ = &fy;
  absh_ = absh;
  // With the ratio 10 and a J formed at 0.01, step sizes from 0.001 to 0.1 keep it. A fresh J is
  // exempt, since forming it again at the same t and y would gain nothing.
  const bool farFromJacobianStep =
      absh > refreshRatio_ * jacobianAbsH_ || absh * refreshRatio_ < jacobianAbsH_;
  if (due_ || (!fresh_ && farFromJacobianStep)) formJacobian();
}

bool SimplifiedNewton::refreshAfterFailure() {
  if (fresh_) return false;
  formJacobian();
  return true;
}

bool SimplifiedNewton::factor(double ch) {
  // NaN equals nothing, so a new J forces a factorisation even for the same ch. A singular result
  // is remembered too.
  if (ch == factoredCh_) return factoredOk_;
  M_ = -ch * J_;
  M_.diagonal().array() += 1;
  factoredOk_ = lu_.factor(M_);
  factoredCh_ = ch;
  rate_ = 0;
  ++context_->stats.decompositions;
  return factoredOk_;
}

void SimplifiedNewton::apply(Vector& b) {
  lu_.solve(b);
  ++context_->stats.solves;
}

SimplifiedNewton::Outcome SimplifiedNewton::solve(double tau, double h, double a,
                                                  const Vector& base, const Vector& yStart,
                                                  Vector& z, Vector& x) {
  const double threshold = context_->tolerances.threshold;
  NewtonMonitor monitor(newtonTolerance(context_->tolerances.relTol), rate_);
  x = base + a * z;
  // The loop has no count of its own: it ends on the monitor's verdict or a value of f that is not
  // finite.
  for (iterations_ = 1;; ++iterations_) {
    context_->f(tau, x, fx_);
    const Eigen::Index bad = firstNonFinite(fx_);
    if (bad >= 0) return {Outcome::Kind::kNotFinite, bad, fx_[bad]};
    // Newton on z - h f(base + a z) = 0, whose matrix I - a h J is M, so M delta = h f - z.
    delta_ = h * fx_ - z;
    apply(delta_);
    z += delta_;
    x = base + a * z;
    // Turns the change of z into that of x: with a = 0.5, 0.02 becomes 0.01.
    delta_ *= a;
    const double change = weightedMaxNorm(delta_, yStart, x, threshold);
    const double size = weightedMaxNorm(x, yStart, x, threshold);
    switch (monitor.after(change, size)) {
      case NewtonMonitor::Verdict::kConverged:
        // One correction gives no ratio to measure, so the earlier rate stays.
        if (monitor.iterations() >= 2) rate_ = monitor.rate();
        return {Outcome::Kind::kConverged};
      case NewtonMonitor::Verdict::kFailed:
        rate_ = 0;
        return {Outcome::Kind::kFailed};
      case NewtonMonitor::Verdict::kGoOn:
        break;
    }
  }
}

}  // namespace zelquin::ode
