// The phase response of a free cycle, in four phases:
//   1. the monodromy and its left vector of the multiplier nearest 1 (floquet);
//   2. the cycle forward over one period, its points kept with their slopes;
//   3. the adjoint backward over the period from the left vector, scaled so that z . f = 1,
//      the cycle read between the kept points from their cubic Hermite interpolant;
//   4. the adjoint and its slope at the cycle's points, from the Hermite interpolant of its
//      own points.
#include "solvers/phase_response.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <string>

#include "platform/failure.h"
#include "solvers/ode_messages.h"

namespace zelquin::ode {

namespace {

using messages::valueText;

// A piecewise cubic Hermite interpolant through points (t_k, v_k) with slopes d_k, t
// increasing; looked at in any order, fastest when each look is near the one before.
class HermiteTrack {
 public:
  HermiteTrack(std::vector<double> t, Matrix values, Matrix slopes)
      : t_(std::move(t)), v_(std::move(values)), d_(std::move(slopes)) {}

  void at(double t, Vector& out) {
    const std::size_t last = t_.size() - 1;
    if (t_[k_] > t || (k_ < last && t_[k_ + 1] < t)) {
      const auto upper = std::upper_bound(t_.begin(), t_.end(), t);
      const std::size_t index = upper == t_.begin() ? 0 : std::size_t(upper - t_.begin()) - 1;
      k_ = std::min(index, last - 1);
    }
    const auto a = Eigen::Index(k_);
    const double h = t_[k_ + 1] - t_[k_];
    const double s = (t - t_[k_]) / h;
    const double s2 = s * s;
    const double s3 = s2 * s;
    out = (2 * s3 - 3 * s2 + 1) * v_.col(a) + ((s3 - 2 * s2 + s) * h) * d_.col(a) +
          (3 * s2 - 2 * s3) * v_.col(a + 1) + ((s3 - s2) * h) * d_.col(a + 1);
  }

 private:
  std::vector<double> t_;
  Matrix v_;
  Matrix d_;
  std::size_t k_ = 0;
};

void addStats(OdeStats& total, const OdeStats& part) {
  total.steps += part.steps;
  total.failedSteps += part.failedSteps;
  total.evaluations += part.evaluations;
  total.outputEvaluations += part.outputEvaluations;
  total.jacobians += part.jacobians;
  total.decompositions += part.decompositions;
  total.solves += part.solves;
  total.restarts += part.restarts;
  total.eventEvaluations += part.eventEvaluations;
}

// The kept points of `result` as columns, in the order of time (reversed when backward).
Matrix columnsOf(const OdeResult& result, bool reversed) {
  const std::size_t m = result.t.size();
  Matrix out(Eigen::Index(result.n), Eigen::Index(m));
  for (std::size_t k = 0; k < m; ++k) {
    out.col(Eigen::Index(reversed ? m - 1 - k : k)) = result.row(k);
  }
  return out;
}

// Options of one of the integrations: the tolerances, the stop and the kept points' growth.
OdeOptions integration(const PhaseResponseOptions& options) {
  OdeOptions ode;
  ode.relTol = options.relTol;
  ode.absTol = options.absTol;
  ode.cancellation = options.cancellation;
  if (options.beforeGrowth) {
    ode.beforeGrowth = [&growth = options.beforeGrowth](double, std::size_t bytes) {
      growth(bytes);
    };
  }
  return ode;
}

// Announces `doubles` more values about to be stored.
void announce(const PhaseResponseOptions& options, std::size_t doubles) {
  if (options.beforeGrowth) options.beforeGrowth(doubles * sizeof(double));
}

}  // namespace

PhaseResponse phaseResponse(const RightHandSide& f, const JacobianFunction& jacobian, double t0,
                            double period, const Vector& y0, const PhaseResponseOptions& options) {
  if (!jacobian) throw Failure("The phase response needs the Jacobian of the right-hand side.");
  if (!(period > 0) || !std::isfinite(period)) {
    throw Failure("The phase response needs a positive period, not " + valueText(period) + ".");
  }
  const double t1 = t0 + period;
  const Eigen::Index n = y0.size();
  PhaseResponse out;

  // 1. The left vector of the multiplier nearest 1.
  FloquetOptions floquetOptions;
  floquetOptions.relTol = options.relTol;
  floquetOptions.absTol = options.absTol;
  floquetOptions.integrator = options.integrator;
  floquetOptions.cancellation = options.cancellation;
  out.floquet = floquet(f, jacobian, t0, t1, y0, floquetOptions);
  const std::complex<double> mu = out.floquet.multipliers[out.floquet.nearestOne];
  if (std::abs(mu.imag()) > 1e-12 * std::abs(mu)) {
    throw Failure("The phase response needs a real multiplier near 1, but the nearest is " +
                  valueText(mu.real()) + " + " + valueText(mu.imag()) + "i.");
  }
  // A real eigenvalue's vector is real up to a complex factor.
  const ComplexVector& left = out.floquet.left;
  Eigen::Index largest = 0;
  left.cwiseAbs().maxCoeff(&largest);
  const Vector w = (left * (std::abs(left[largest]) / left[largest])).real();
  Vector f0(n);
  f(t0, y0, f0);
  const double along = w.dot(f0);
  if (!(std::abs(along) > 0) || !std::isfinite(along)) {
    throw Failure(
        "The phase response cannot be scaled: the left Floquet vector is orthogonal "
        "to the flow at the start.");
  }

  // 2. The cycle forward, with its slopes.
  OdeOptions forward = integration(options);
  forward.refine = options.refine;
  const OdeResult cycle = options.integrator(f, t0, t1, y0, forward);
  addStats(out.stats, cycle.stats);
  const std::size_t points = cycle.t.size();
  const auto un = std::size_t(n);
  // The points again, their slopes, and the interpolant's copies of the three.
  announce(options, 2 * points + 4 * un * points);
  out.t = cycle.t;
  out.y = columnsOf(cycle, false);
  const Eigen::Index m = out.y.cols();
  Matrix slopes(n, m);
  Vector slope(n);
  for (Eigen::Index k = 0; k < m; ++k) {
    f(out.t[std::size_t(k)], out.y.col(k), slope);
    slopes.col(k) = slope;
  }
  out.dy = slopes;
  HermiteTrack track(out.t, out.y, std::move(slopes));

  // 3. The adjoint backward.
  Vector y(n);
  Matrix J = Matrix::Zero(n, n);
  // z' = -J^T z, a column of J at a time.
  const auto minusJTransposed = [&J](const Vector& z, Vector& dz) {
    dz.resize(z.size());
    for (Eigen::Index i = 0; i < z.size(); ++i) dz(i) = -J.col(i).dot(z);
  };
  const RightHandSide adjoint = [&](double t, const Vector& z, Vector& dz) {
    track.at(t, y);
    jacobian(t, y, J);
    minusJTransposed(z, dz);
  };
  const OdeResult back = options.integrator(adjoint, t1, t0, w / along, integration(options));
  addStats(out.stats, back.stats);
  // The adjoint's points in time order with their slopes, the interpolant's copies, and the
  // adjoint and its slope at the cycle's points.
  announce(options, back.t.size() * (1 + 4 * un) + 2 * un * points);

  // 4. The adjoint at the cycle's points.
  std::vector<double> backTimes(back.t.rbegin(), back.t.rend());
  const Matrix backValues = columnsOf(back, true);
  Matrix backSlopes(n, backValues.cols());
  Vector dz(n);
  for (Eigen::Index k = 0; k < backValues.cols(); ++k) {
    adjoint(backTimes[std::size_t(k)], backValues.col(k), dz);
    backSlopes.col(k) = dz;
  }
  HermiteTrack adjointTrack(std::move(backTimes), backValues, backSlopes);
  out.z.resize(n, m);
  out.dz.resize(n, m);
  Vector z(n);
  for (Eigen::Index k = 0; k < m; ++k) {
    const double t = out.t[std::size_t(k)];
    adjointTrack.at(t, z);
    out.z.col(k) = z;
    jacobian(t, out.y.col(k), J);
    minusJTransposed(z, dz);
    out.dz.col(k) = dz;
  }
  return out;
}

}  // namespace zelquin::ode
