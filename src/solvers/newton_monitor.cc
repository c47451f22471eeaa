// The convergence test of the simplified Newton iterations.
#include "solvers/newton_monitor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelquin::ode {

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();

}  // namespace

double newtonTolerance(double relTol) {
  // For relTol 1e-3 the root 0.0316 is capped at 0.03, giving 3e-5; for 1e-6 the result is 1e-9.
  return relTol * std::max(10 * kEps / relTol, std::min(0.03, std::sqrt(relTol)));
}

NewtonMonitor::Verdict NewtonMonitor::after(double delta, double size) {
  ++k_;
  if (!std::isfinite(delta)) return Verdict::kFailed;
  if (k_ >= 2) rate_ = previous_ > 0 ? delta / previous_ : 0;
  if (delta <= 100 * kEps * size) return Verdict::kConverged;
  if (k_ == 1 && priorRate_ > 0 && priorRate_ < kDivergingRate &&
      priorRate_ / (1 - priorRate_) * delta <= tolerance_) {
    return Verdict::kConverged;
  }
  if (k_ >= 2) {
    // Leaving here keeps 1 - rate_ positive for the two quotients below.
    if (rate_ >= kDivergingRate) return Verdict::kFailed;
    if (rate_ / (1 - rate_) * delta <= tolerance_) return Verdict::kConverged;
    // Would the remaining iterations, at this rate, get there?
    if (std::pow(rate_, kMaxIterations - k_) / (1 - rate_) * delta > tolerance_) {
      return Verdict::kFailed;
    }
  }
  previous_ = delta;
  return k_ >= kMaxIterations ? Verdict::kFailed : Verdict::kGoOn;
}

}  // namespace zelquin::ode
