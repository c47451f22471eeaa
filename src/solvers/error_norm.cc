// The weighted maximum norm of the integrators.
#include "solvers/error_norm.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelquin::ode {

namespace {

// Scales each error entry by the larger of its two state magnitudes and a floor, and returns the
// largest ratio. The one-state form passes its state twice.
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

double weightedMaxNorm(const Vector& e, const Vector& yOld, const Vector& yNew, double threshold) {
  double norm = 0;
  for (Eigen::Index i = 0; i < e.size(); ++i) {
    // Tested explicitly because std::max(norm, NaN) returns norm, which would hide a bad entry.
    if (!std::isfinite(e[i]) || !std::isfinite(yOld[i]) || !std::isfinite(yNew[i])) return kInf;
    // A positive threshold keeps the divisor above zero where both states are zero.
    const double weight = std::max({std::abs(yOld[i]), std::abs(yNew[i]), threshold});
    const double ratio = std::abs(e[i]) / weight;  // overflows to Inf only for a huge e
    norm = std::max(norm, ratio);
  }
  return norm;
}

double weightedMaxNorm(const Vector& e, const Vector& y, double threshold) {
  return weightedMaxNorm(e, y, y, threshold);
}

Eigen::Index firstNonFinite(const Vector& v) {
  for (Eigen::Index i = 0; i < v.size(); ++i) {
    if (!std::isfinite(v[i])) return i;
  }
  return -1;
}

}  // namespace zelquin::ode
