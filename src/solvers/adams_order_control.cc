// ode113's choice of order and step size.
#include "solvers/adams_order_control.h"

#include <algorithm>
#include <cmath>

namespace zelquin::ode {

namespace {

// Step control after a success: at most double, keep the step while the estimate has half
// the tolerance to spare, otherwise shrink by a factor in [0.5, 0.9]; after a rejection halve.
constexpr double kGrowth = 2;
constexpr double kLeastShrink = 0.9;
constexpr double kMostShrink = 0.5;
constexpr double kRejectionFactor = 0.5;
constexpr double kLowerAtOrderTwo = 0.5;  // order 2 drops to 1 only if clearly better
constexpr double kRaiseAtOrderOne = 0.5;  // order 1 rises to 2 only if clearly better
constexpr int kOrderOneFromFailure = 3;   // the third rejection of a step falls back to order 1
constexpr int kOptimalFromFailure = 4;    // from the fourth the step follows the estimate

}  // namespace

int orderAfterEstimates(const AdamsEstimates& e) {
  if (e.k >= 3 && std::max(e.erkm1, e.erkm2) <= e.erk) return e.k - 1;
  if (e.k == 2 && e.erkm1 <= kLowerAtOrderTwo * e.erk) return 1;
  return e.k;
}

AdamsRetry retryAfterRejection(const AdamsEstimates& e, int knew, int failures, double relTol) {
  const double half = 0.5 * relTol;
  AdamsRetry retry{knew, kRejectionFactor};
  if (failures >= kOrderOneFromFailure) retry.k = 1;
  if (failures >= kOptimalFromFailure && half < 0.25 * e.erk)
    retry.factor = std::sqrt(half / e.erk);
  return retry;
}

AdamsNext nextAfterSuccess(const AdamsEstimates& e, int knew, double erkp1, int ns, bool phase1,
                           int maxOrder, double relTol) {
  int k = e.k;
  double erk = e.erk;
  if (knew == k - 1 || k == maxOrder) phase1 = false;
  if (phase1) {
    ++k;
    erk = 0;
  } else if (knew == k - 1) {
    --k;
    erk = e.erkm1;
  } else if (k + 1 <= ns) {
    if (k == 1) {
      if (erkp1 < kRaiseAtOrderOne * erk && k < maxOrder) {
        k = 2;
        erk = erkp1;
      }
    } else if (e.erkm1 <= std::min(erk, erkp1)) {
      --k;
      erk = e.erkm1;
    } else if (erkp1 < erk && k < maxOrder) {
      ++k;
      erk = erkp1;
    }
  }

  // The step for that order: the estimate of the next step at this size is about erk.
  const double half = 0.5 * relTol;
  double factor = kGrowth;
  if (!phase1 && half < erk * std::ldexp(1.0, k + 1)) {
    factor = 1;
    if (half < erk) {
      const double r = std::pow(half / erk, 1.0 / (k + 1));
      factor = std::max(kMostShrink, std::min(kLeastShrink, r));
    }
  }
  return {k, factor, phase1};
}

}  // namespace zelquin::ode
