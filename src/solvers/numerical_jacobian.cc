// The finite-difference Jacobian with adaptive increments.
#include "solvers/numerical_jacobian.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelquin::ode {

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();
// Thresholds on the largest difference relative to the size of f: below br the
// difference is lost in round-off (retry with a larger increment); below bl the next call
// starts with a larger increment, above bu with a smaller one.
const double kBr = std::pow(kEps, 0.875);
const double kBl = std::pow(kEps, 0.75);
const double kBu = std::pow(kEps, 0.25);
constexpr double kFacMin = 1000 * kEps;
constexpr double kFacMax = 0.1;
constexpr double kFacStep = 10;

}  // namespace

NumericalJacobian::NumericalJacobian(Eigen::Index n) : fac_(Vector::Constant(n, std::sqrt(kEps))) {}

void NumericalJacobian::operator()(const Function& f, double t, const Vector& y, const Vector& fy,
                                   double threshold, Matrix& J) {
  const Eigen::Index n = y.size();
  if (fac_.size() != n) fac_ = Vector::Constant(n, std::sqrt(kEps));
  J.resize(n, n);
  yDelta_ = y;
  fDelta_.resize(n);
  column_.resize(n);
  retryColumn_.resize(n);
  for (Eigen::Index j = 0; j < n; ++j) {
    // The increment follows the sign of the slope, so it moves along the flow.
    const double scale = (fy[j] < 0 ? -1.0 : 1.0) * std::max(std::abs(y[j]), threshold);
    // One difference with factor `fac`: the representable increment, the column, and the
    // largest change with the size of f there. False if no increment is representable.
    struct Difference {
      double delta, dmax, size;
    };
    const auto difference = [&](double& fac, Vector& column) -> Difference {
      double delta = (y[j] + fac * scale) - y[j];
      while (delta == 0 && fac < kFacMax) {
        fac = std::min(kFacMax, fac * kFacStep);
        delta = (y[j] + fac * scale) - y[j];
      }
      yDelta_[j] = y[j] + delta;
      f(t, yDelta_, fDelta_);
      yDelta_[j] = y[j];
      column = fDelta_ - fy;
      Eigen::Index worst = 0;
      const double dmax = column.cwiseAbs().maxCoeff(&worst);
      const double size = std::max(std::abs(fy[worst]), std::abs(fDelta_[worst]));
      if (delta != 0) column /= delta;
      return {delta, dmax, size};
    };
    double fac = fac_[j];
    Difference d = difference(fac, column_);
    J.col(j) = column_;
    if (d.delta != 0 && d.dmax < kBr * d.size && fac < kFacMax) {
      // Lost in round-off: once more with a ten times larger increment; keep it if the
      // difference stands out better.
      double bigger = std::min(kFacMax, fac * kFacStep);
      const Difference retry = difference(bigger, retryColumn_);
      if (retry.delta != 0 && retry.dmax * d.size > d.dmax * retry.size) {
        J.col(j) = retryColumn_;
        d = retry;
        fac = bigger;
      }
    }
    // The factor for the next call.
    if (d.dmax < kBl * d.size) {
      fac = std::min(kFacMax, fac * kFacStep);
    } else if (d.dmax > kBu * d.size) {
      fac /= kFacStep;
    }
    fac_[j] = std::max(fac, kFacMin);
  }
}

}  // namespace zelquin::ode
