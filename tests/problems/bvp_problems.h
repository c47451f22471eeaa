// Boundary-value problems with known solutions for the tests of bvp4c.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/types.h"
#include "solvers/bvp_solver.h"

namespace zelquin::bvp::testing {

inline Vector vec(std::initializer_list<double> values) {
  Vector v(Eigen::Index(values.size()));
  Eigen::Index i = 0;
  for (const double value : values) v[i++] = value;
  return v;
}

inline std::vector<double> linspace(double a, double b, std::size_t points) {
  std::vector<double> x(points);
  for (std::size_t k = 0; k < points; ++k) x[k] = a + (b - a) * double(k) / double(points - 1);
  return x;
}

// A seed of constant columns.
inline BvpGuess constantSeed(const std::vector<double>& x, const Vector& value) {
  BvpGuess seed{x, Matrix(value.size(), Eigen::Index(x.size()))};
  seed.y.colwise() = value;
  return seed;
}

// The largest difference of any component at any node of `s` from the solution `exact`.
template <typename Exact>
double largestError(const BvpSolution& s, Exact exact) {
  double error = 0;
  for (std::size_t k = 0; k < s.x.size(); ++k) {
    error = std::max(error, (s.y.col(Eigen::Index(k)) - exact(s.x[k])).cwiseAbs().maxCoeff());
  }
  return error;
}

// y'' = 1.5 y^2, y(0) = 4, y(1) = 1: y = 4 / (1 + x)^2.
struct PowerProblem {
  RightHandSide f = [](double, const Vector& y, Vector& dydt) {
    dydt.resize(2);
    dydt << y[1], 1.5 * y[0] * y[0];
  };
  JacobianFunction jacobian = [](double, const Vector& y, Matrix& J) {
    J.resize(2, 2);
    J << 0, 1, 3 * y[0], 0;
  };
  BoundaryConditions bc = [](const Vector& ya, const Vector& yb, Vector& g) {
    g.resize(2);
    g << ya[0] - 4, yb[0] - 1;
  };
  static Vector exact(double x) { return vec({4 / ((1 + x) * (1 + x)), -8 / std::pow(1 + x, 3)}); }
  // The guess y = 4 - 3x.
  static BvpGuess seed(std::size_t points) {
    BvpGuess s{linspace(0, 1, points), Matrix(2, Eigen::Index(points))};
    for (std::size_t k = 0; k < points; ++k) s.y.col(Eigen::Index(k)) << 4 - 3 * s.x[k], -3;
    return s;
  }
};

// The periodic conditions of the limit-cycle search and their Jacobians.
inline const BoundaryConditions kPeriodic = [](const Vector& ya, const Vector& yb, Vector& g) {
  g = ya - yb;
};
inline const BoundaryJacobian kPeriodicJacobian = [](const Vector& ya, const Vector&, Matrix& Ba,
                                                     Matrix& Bb) {
  Ba = Matrix::Identity(ya.size(), ya.size());
  Bb = -Ba;
};

inline constexpr double kTwoPi = 2 * std::numbers::pi;

// The zero seed of the periodic problems below on `points` equally spaced nodes of [0, 2 pi].
inline BvpGuess forcedSeed(std::size_t points = 9) {
  return constantSeed(linspace(0, kTwoPi, points), vec({0, 0}));
}

// The default options with the periodic conditions' analytic Jacobian.
inline BvpOptions periodicOptions() {
  BvpOptions options;
  options.bcJacobian = kPeriodicJacobian;
  return options;
}

// y1' = y2, y2' = -y1 - y2 + cos x on [0, 2 pi], periodic: y = (sin x, cos x).
inline const RightHandSide kForcedLinear = [](double x, const Vector& y, Vector& dydt) {
  dydt.resize(2);
  dydt << y[1], -y[0] - y[1] + std::cos(x);
};

// y'' + 0.5 y' + y + 0.5 y^3 = 2 cos x on [0, 2 pi], periodic; from the zero guess the
// solution with y(0) = kForcedDuffingStart.
inline const RightHandSide kForcedDuffing = [](double x, const Vector& y, Vector& dydt) {
  dydt.resize(2);
  dydt << y[1], -0.5 * y[1] - y[0] - 0.5 * y[0] * y[0] * y[0] + 2 * std::cos(x);
};
inline constexpr std::array<double, 2> kForcedDuffingStart = {1.54218947, 0.97532369};

// y'' + y' + y = q(x), q = 1 on [0, pi) and 0 on [pi, 2 pi), periodic; y(0) =
// kSquareForcedStart. q is right-continuous: q(pi) = 0.
inline const RightHandSide kSquareForced = [](double x, const Vector& y, Vector& dydt) {
  dydt.resize(2);
  dydt << y[1], -y[0] - y[1] + (x < std::numbers::pi ? 1.0 : 0.0);
};
inline constexpr std::array<double, 2> kSquareForcedStart = {-0.1468733, -0.1477597};

// y1(a) = y1(b) = 0, for second-order problems written as two components.
inline const BoundaryConditions kEndsZero = [](const Vector& ya, const Vector& yb, Vector& g) {
  g.resize(2);
  g << ya[0], yb[0];
};

// y1'' = q(x), q = -1 below 1 and +1 from 1 on, y1(0) = y1(2) = 0 (kEndsZero): a quadratic
// on each side, which the cubic reproduces exactly once 1 is a node with a slope on each side.
inline const RightHandSide kKinked = [](double x, const Vector& y, Vector& dydt) {
  dydt.resize(2);
  dydt << y[1], x < 1 ? -1.0 : 1.0;
};
inline Vector kinkedExact(double x) {
  if (x < 1) return vec({-x * x / 2 + x / 2, -x + 0.5});
  return vec({(x - 1) * (x - 1) / 2 - (x - 1) / 2, (x - 1) - 0.5});
}

// Troesch's problem y'' = 10 sinh(10 y), y(0) = 0, y(1) = 1, whose solutions grow like
// exp(10 x); the published y'(0) = 3.5833778e-4. `linearGuess` is the seed y = x, y' = 1.
struct Troesch {
  static constexpr double kLambda = 10;
  static constexpr double kSlopeAtZero = 3.5833778e-4;
  static inline const RightHandSide f = [](double, const Vector& y, Vector& dydt) {
    dydt.resize(2);
    dydt << y[1], kLambda * std::sinh(kLambda * y[0]);
  };
  static inline const BoundaryConditions ends = [](const Vector& ya, const Vector& yb, Vector& g) {
    g.resize(2);
    g << ya[0], yb[0] - 1;
  };
  static BvpGuess linearGuess(std::size_t points) {
    BvpGuess seed{linspace(0, 1, points), Matrix(2, Eigen::Index(points))};
    for (std::size_t k = 0; k < points; ++k) seed.y.col(Eigen::Index(k)) << seed.x[k], 1;
    return seed;
  }
};

}  // namespace zelquin::bvp::testing
