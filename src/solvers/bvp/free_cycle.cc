// The free cycle: the seed's last period scaled onto [0, 1], the period a parameter of the
// collocation, the periodic and phase conditions as its n + 1 boundary conditions.
#include "solvers/bvp/free_cycle.h"

#include <cmath>
#include <limits>
#include <new>
#include <string>

#include "platform/failure.h"
#include "solvers/bvp/bvp_messages.h"
#include "solvers/ode_messages.h"

namespace zelquin::bvp {

namespace {

using ode::messages::valueText;

// The seed's last `period` as the first guess on [0, 1]: the state at its start
// interpolated linearly between the seed's points, then every later point.
struct Window {
  double start = 0;  // the time of x = 0
  BvpGuess guess;
};

Window lastPeriod(const std::vector<double>& t, const Matrix& y, double period) {
  if (t.size() < 2 || std::size_t(y.cols()) != t.size() || y.rows() < 1) {
    throw Failure(
        "The seed of a free cycle needs two or more times and one column of states "
        "per time, not " +
        std::to_string(t.size()) + " times and " + std::to_string(y.rows()) + " x " +
        std::to_string(y.cols()) + " states.");
  }
  if (!(period > 0) || !std::isfinite(period)) {
    throw Failure("The period's guess of a free cycle must be a positive finite number, not " +
                  valueText(period) + ".");
  }
  // Repeated times (a jump's two sides) are the solver's to merge.
  for (std::size_t k = 0; k < t.size(); ++k) {
    if (!std::isfinite(t[k])) throw Failure(messages::seedNotFinite(k + 1));
    if (k > 0 && t[k] < t[k - 1]) throw Failure(messages::seedDecreasing(k + 1, t[k], t[k - 1]));
  }
  const double end = t.back();
  const double start = end - period;
  if (!(t.front() <= start)) {
    throw Failure("The seed covers " + valueText(end - t.front()) +
                  ", less than the period's guess of " + valueText(period) + ".");
  }
  if (!(start < end)) {
    throw Failure("The period's guess of " + valueText(period) +
                  " is lost in the rounding of the seed's last time, " + valueText(end) + ".");
  }
  std::size_t first = 1;  // the first point after the start (t.back() is one)
  while (t[first] <= start) ++first;
  Window w;
  w.start = start;
  const std::size_t points = t.size() - first + 1;
  w.guess.x.resize(points);
  w.guess.y.resize(y.rows(), Eigen::Index(points));
  const double a = t[first - 1], b = t[first];
  const double weight = b > a ? (start - a) / (b - a) : 0;
  w.guess.x[0] = 0;
  w.guess.y.col(0) =
      (1 - weight) * y.col(Eigen::Index(first - 1)) + weight * y.col(Eigen::Index(first));
  for (std::size_t k = first; k < t.size(); ++k) {
    w.guess.x[k - first + 1] = (t[k] - start) / period;
    w.guess.y.col(Eigen::Index(k - first + 1)) = y.col(Eigen::Index(k));
  }
  w.guess.x.back() = 1;
  return w;
}

// The normal of the Poincare section at the seed's first state: the flow there, in the
// components that go up and down over the seed's period. A component whose slope keeps
// its sign over the whole period (a level still relaxing towards its value on the cycle,
// an inert one) carries no phase: in the normal it would tie the cycle's phase to its own
// error, and Newton would meet the periodic condition by shrinking the period instead of
// moving that level.
Vector sectionNormal(const RightHandSide& f, const Window& w, double period,
                     std::size_t& evaluations) {
  const Eigen::Index n = w.guess.y.rows();
  Vector normal, slope;
  Vector highest = Vector::Constant(n, -std::numeric_limits<double>::infinity());
  Vector lowest = Vector::Constant(n, std::numeric_limits<double>::infinity());
  for (std::size_t k = 0; k < w.guess.x.size(); ++k) {
    f(w.start + w.guess.x[k] * period, w.guess.y.col(Eigen::Index(k)), slope);
    ++evaluations;
    if (slope.size() != n || !slope.allFinite()) {
      throw Failure("The flow at the seed's state at " +
                    valueText(w.start + w.guess.x[k] * period) + " is not " + std::to_string(n) +
                    " finite numbers.");
    }
    if (k == 0) normal = slope;
    highest = highest.cwiseMax(slope);
    lowest = lowest.cwiseMin(slope);
  }
  Vector oscillating = normal;
  for (Eigen::Index c = 0; c < n; ++c) {
    if (!(highest[c] > 0 && lowest[c] < 0)) oscillating[c] = 0;
  }
  // With no component that oscillates, the whole flow.
  if (oscillating.squaredNorm() > 0) return oscillating;
  if (normal.squaredNorm() > 0) return normal;
  throw Failure("The flow at the seed's state at " + valueText(w.start) +
                " gives no direction for the phase condition.");
}

}  // namespace

FreeCycle freeCycle(const RightHandSide& f, const JacobianFunction& jacobian,
                    const std::vector<double>& t, const Matrix& y, double period,
                    const FreeCycleOptions& options) {
  const Window window = lastPeriod(t, y, period);
  const double start = window.start;
  const Eigen::Index n = y.rows();

  FreeCycle cycle;
  cycle.period = period;
  cycle.t.resize(window.guess.x.size());
  for (std::size_t k = 0; k < cycle.t.size(); ++k) cycle.t[k] = start + window.guess.x[k] * period;
  cycle.y = window.guess.y;

  // Calls of f made for the period's column of the Jacobian, beside the solver's own.
  std::size_t ownEvaluations = 0;
  try {
    // The section's point and normal.
    const Vector anchor = window.guess.y.col(0);
    const Vector normal = sectionNormal(f, window, period, ownEvaluations);

    // y' = T f(t, y) on [0, 1], t = start + x T.
    const ParametricRightHandSide scaled = [&f, start](double x, const Vector& state,
                                                       const Vector& p, Vector& dydx) {
      f(start + x * p[0], state, dydx);
      dydx *= p[0];
    };
    const ParametricBoundaryConditions conditions =
        [&anchor, &normal, n](const Vector& ya, const Vector& yb, const Vector& /*p*/, Vector& g) {
          g.resize(n + 1);
          g.head(n) = ya - yb;
          g[n] = normal.dot(ya - anchor);
        };
    BvpOptions bvpOptions;
    bvpOptions.relTol = options.relTol;
    bvpOptions.absTol = options.absTol;
    bvpOptions.nMax = std::to_string(options.nMax);
    bvpOptions.beforeGrowth = options.beforeGrowth;
    bvpOptions.cancellation = options.cancellation;
    bvpOptions.parametricBcJacobian = [&normal, n](const Vector& /*ya*/, const Vector& /*yb*/,
                                                   const Vector& /*p*/, Matrix& Ba, Matrix& Bb,
                                                   Matrix& Bp) {
      Ba.setZero(n + 1, n);
      Ba.topRows(n).setIdentity();
      Ba.row(n) = normal.transpose();
      Bb.setZero(n + 1, n);
      Bb.topRows(n) = -Matrix::Identity(n, n);
      Bp.setZero(n + 1, 1);
    };
    if (jacobian) {
      bvpOptions.parametricJacobian = [&f, &jacobian, start, &ownEvaluations](
                                          double x, const Vector& state, const Vector& p,
                                          Matrix& dfdy, Matrix& dfdp) {
        const double time = start + x * p[0];
        jacobian(time, state, dfdy);
        dfdy *= p[0];
        Vector slope;
        f(time, state, slope);
        ++ownEvaluations;
        dfdp = slope;
      };
    }
    BvpGuess guess = window.guess;
    guess.p = Vector::Constant(1, period);
    WarningRecord warnings;
    const BvpSolution solution =
        bvp4cWithParameters(scaled, conditions, guess, bvpOptions, warnings);
    cycle.stats = solution.stats;
    if (!warnings.identifier.empty()) {
      cycle.outcome = CycleOutcome::kNotConverged;
      cycle.message = warnings.message;
    } else if (const double T = solution.p[0]; !(T > 0) || !std::isfinite(T)) {
      cycle.outcome = CycleOutcome::kNotFound;
      cycle.message = "The period came out as " + valueText(T) + ", not a positive number.";
    } else if (const double swing =
                   (solution.y.rowwise().maxCoeff() - solution.y.rowwise().minCoeff()).maxCoeff();
               !(swing > 10 * options.relTol * solution.y.cwiseAbs().maxCoeff())) {
      // y' = T f(y) also holds for T = 0 and any constant y on the section.
      cycle.outcome = CycleOutcome::kNotFound;
      cycle.message = "The search ended at a rest point with a period of " + valueText(T) +
                      ": no state moves by more than " + valueText(swing) + " over it.";
    } else {
      cycle.outcome = CycleOutcome::kFound;
      cycle.period = T;
      cycle.t.resize(solution.x.size());
      for (std::size_t k = 0; k < cycle.t.size(); ++k) cycle.t[k] = start + solution.x[k] * T;
      cycle.y = solution.y;
    }
  } catch (const Failure& failure) {
    cycle.outcome = CycleOutcome::kNotFound;
    cycle.message = failure.what();
  } catch (const std::bad_alloc&) {
    cycle.outcome = CycleOutcome::kNotFound;
    cycle.message = "The search for the cycle ran out of memory.";
  }
  cycle.stats.evaluations += ownEvaluations;
  return cycle;
}

}  // namespace zelquin::bvp
