// Floquet multipliers against monodromy matrices known in closed form: the Hopf normal
// form's cycle, and a linear system whose matrix jumps within the period.
#include "solvers/floquet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "platform/failure.h"

namespace zelquin::ode {
namespace {

constexpr double kPi = std::numbers::pi;

// Checks that v and w are the right and left eigenvectors of M for mu, and w^T v = 1.
void expectEigenvectors(const Floquet& r, double tolerance) {
  const std::complex<double> mu = r.multipliers[r.nearestOne];
  const Eigen::MatrixXcd M = r.monodromy.cast<std::complex<double>>();
  EXPECT_LT((M * r.right - mu * r.right).norm(), tolerance);
  EXPECT_LT((r.left.transpose() * M - mu * r.left.transpose()).norm(), tolerance);
  EXPECT_NEAR(std::abs((r.left.transpose() * r.right)(0) - 1.0), 0, 1e-12);
  EXPECT_NEAR(r.right.norm(), 1, 1e-12);
}

TEST(FloquetTest, HopfCycleHasMultipliersOneAndExpMinusTwoT) {
  // x' = x - w y - x r^2, y' = w x + y - y r^2: on the unit circle the angle turns at w
  // whatever the radius, and the radius relaxes at rate -2. So from (1, 0) over one period
  // the monodromy is diag(exp(-2T), 1): the radial and the tangential direction.
  const double omega = 2;
  const double T = 2 * kPi / omega;
  const RightHandSide f = [omega](double, const Vector& y, Vector& dydt) {
    const double r2 = y[0] * y[0] + y[1] * y[1];
    dydt.resize(2);
    dydt << y[0] - omega * y[1] - y[0] * r2, omega * y[0] + y[1] - y[1] * r2;
  };
  const JacobianFunction J = [omega](double, const Vector& y, Matrix& dfdy) {
    const double r2 = y[0] * y[0] + y[1] * y[1];
    dfdy.resize(2, 2);
    dfdy << 1 - r2 - 2 * y[0] * y[0], -omega - 2 * y[0] * y[1], omega - 2 * y[0] * y[1],
        1 - r2 - 2 * y[1] * y[1];
  };
  Vector y0(2);
  y0 << 1, 0;
  const Floquet r = floquet(f, J, 0, T, y0, {});
  Matrix exact(2, 2);
  exact << std::exp(-2 * T), 0, 0, 1;
  EXPECT_LT((r.monodromy - exact).cwiseAbs().maxCoeff(), 1e-8);
  ASSERT_EQ(r.multipliers.size(), 2);
  EXPECT_LT(std::abs(r.multipliers[0] - 1.0), 1e-8);
  EXPECT_LT(std::abs(r.multipliers[1] - std::exp(-2 * T)), 1e-8);
  EXPECT_EQ(r.nearestOne, 0);
  // Both eigenvectors along the orbit's tangent at (1, 0).
  EXPECT_LT(std::abs(r.right[1] - 1.0), 1e-8);
  EXPECT_LT(std::abs(r.left[1] - 1.0), 1e-8);
  EXPECT_LT((r.end - y0).norm(), 1e-9);
  expectEigenvectors(r, 1e-9);
}

TEST(FloquetTest, LinearSystemWhoseMatrixJumpsWithinThePeriod) {
  // y' = A(t) y on [10, 12.5]: before 11 a damped rotation by pi (exp(A1) = -exp(a) I in the
  // plane), from 11 on a diagonal A2; the third component does not move. So
  // M = diag(exp(b 1.5), exp(c 1.5), 1) * diag(-exp(a), -exp(a), 1), multipliers
  // -exp(a + 1.5 b), 1, -exp(a + 1.5 c) by modulus.
  const double a = -0.3, b = 0.4, c = -0.5, jump = 11;
  const RightHandSide f = [=](double t, const Vector& y, Vector& dydt) {
    dydt.resize(3);
    if (t < jump) {
      dydt << a * y[0] + kPi * y[1], -kPi * y[0] + a * y[1], 0;
    } else {
      dydt << b * y[0], c * y[1], 0;
    }
  };
  const JacobianFunction J = [=](double t, const Vector&, Matrix& dfdy) {
    dfdy.setZero(3, 3);
    if (t < jump) {
      dfdy.topLeftCorner(2, 2) << a, kPi, -kPi, a;
    } else {
      dfdy(0, 0) = b;
      dfdy(1, 1) = c;
    }
  };
  FloquetOptions options;
  options.breakpoints = {jump};
  const Floquet r = floquet(f, J, 10, 12.5, Vector::Constant(3, 0.5), options);
  const Vector diagonal =
      (Vector(3) << -std::exp(a + 1.5 * b), -std::exp(a + 1.5 * c), 1).finished();
  EXPECT_LT((r.monodromy - Matrix(diagonal.asDiagonal())).cwiseAbs().maxCoeff(), 1e-8);
  ASSERT_EQ(r.multipliers.size(), 3);
  EXPECT_LT(std::abs(r.multipliers[0] - diagonal[0]), 1e-8);
  EXPECT_LT(std::abs(r.multipliers[1] - 1.0), 1e-8);
  EXPECT_LT(std::abs(r.multipliers[2] - diagonal[1]), 1e-8);
  EXPECT_EQ(r.nearestOne, 1);
  EXPECT_LT(std::abs(r.right[2] - 1.0), 1e-8);
  EXPECT_LT(std::abs(r.left[2] - 1.0), 1e-8);
  expectEigenvectors(r, 1e-9);
}

TEST(FloquetTest, RefusesWhatItCannotIntegrate) {
  const RightHandSide f = [](double, const Vector& y, Vector& dydt) { dydt = -y; };
  const JacobianFunction J = [](double, const Vector& y, Matrix& dfdy) {
    dfdy = -Matrix::Identity(y.size(), y.size());
  };
  const Vector y0 = Vector::Ones(2);
  EXPECT_THROW(floquet(f, {}, 0, 1, y0, {}), Failure);
  EXPECT_THROW(floquet(f, J, 1, 1, y0, {}), Failure);
  EXPECT_THROW(floquet(f, J, 1, 0, y0, {}), Failure);
  const JacobianFunction wrong = [](double, const Vector&, Matrix& dfdy) { dfdy.setZero(3, 3); };
  EXPECT_THROW(floquet(f, wrong, 0, 1, y0, {}), Failure);
}

}  // namespace
}  // namespace zelquin::ode
