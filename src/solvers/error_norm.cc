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

// The norm for the nine states the program integrates at every run, over views of a size
// fixed at compile time, so that Eigen computes it in a few packet operations. The same
// value as the loop below: with every entry finite, each ratio is the same division, and
// the largest of them does not depend on the order in which they are compared (each is at
// least 0, so the loop's start at 0 changes nothing either).
constexpr Eigen::Index kFixedSize = 9;

double fixedSizeNorm(const Vector& e, const Vector& yOld, const Vector& yNew, double threshold) {
  using View = Eigen::Map<const Eigen::Array<double, kFixedSize, 1>>;
  const View E(e.data());
  const View A(yOld.data());
  const View B(yNew.data());
  if (!(E.isFinite().all() && A.isFinite().all() && B.isFinite().all())) return kInf;
  const Eigen::Array<double, kFixedSize, 1> weight = A.abs().max(B.abs()).max(threshold);
  return (E.abs() / weight).maxCoeff();
}

}  // namespace

double weightedMaxNorm(const Vector& e, const Vector& yOld, const Vector& yNew, double threshold) {
  if (e.size() == kFixedSize && yOld.size() == kFixedSize && yNew.size() == kFixedSize &&
      threshold > 0) {
    return fixedSizeNorm(e, yOld, yNew, threshold);
  }
  double norm = 0;
  for (Eigen::Index i = 0; i < e.size(); ++i) {
    if (!std::isfinite(e[i]) || !std::isfinite(yOld[i]) || !std::isfinite(yNew[i])) return kInf;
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
