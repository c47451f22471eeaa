// The pieces the implicit integrators share: the finite-difference Jacobian, the dense LU
// with its singularity test, and the Newton convergence test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "solvers/dense_lu.h"
#include "solvers/newton_monitor.h"
#include "solvers/numerical_jacobian.h"

namespace zelquin::ode {
namespace {

// Robertson's reaction: Jacobian entries from 0.04 to 6e7 at a state spanning ten orders
// of magnitude (y2 ~ 1e-5).
void robertson(double, const Vector& y, Vector& dydt) {
  dydt.resize(3);
  dydt[0] = -0.04 * y[0] + 1e4 * y[1] * y[2];
  dydt[1] = 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1];
  dydt[2] = 3e7 * y[1] * y[1];
}

Matrix robertsonJacobian(const Vector& y) {
  Matrix J(3, 3);
  J << -0.04, 1e4 * y[2], 1e4 * y[1],               //
      0.04, -1e4 * y[2] - 6e7 * y[1], -1e4 * y[1],  //
      0, 6e7 * y[1], 0;
  return J;
}

TEST(NumericalJacobianTest, RobertsonEntriesToSevenDigitsOverTenOrdersOfMagnitude) {
  Vector y(3);
  y << 0.7158270687, 9.185534765e-6, 0.2841637457;
  Vector fy;
  robertson(0, y, fy);
  NumericalJacobian numjac(3);
  std::size_t calls = 0;
  const NumericalJacobian::Function f = [&](double t, const Vector& u, Vector& dydt) {
    ++calls;
    robertson(t, u, dydt);
  };
  const Matrix exact = robertsonJacobian(y);
  const auto largestError = [&](const Matrix& J) {
    double worst = 0;
    for (Eigen::Index i = 0; i < 3; ++i) {
      for (Eigen::Index j = 0; j < 3; ++j) {
        worst = std::max(worst, exact(i, j) == 0 ? std::abs(J(i, j)) / exact.cwiseAbs().maxCoeff()
                                                 : std::abs(J(i, j) / exact(i, j) - 1));
      }
    }
    return worst;
  };
  Matrix J;
  numjac(f, 0, y, fy, 1e-12, J);
  EXPECT_EQ(calls, 3U) << "one evaluation per column, none retried";
  EXPECT_LT(largestError(J), 3e-7);
  // y2' is nearly 0 here (the fast reaction is in balance), so the differences of its row
  // look large against it and the increments shrink from call to call, down to the smallest
  // factor; the round-off in the differences then grows to a few 1e-4, still far better
  // than the simplified Newton iterations need.
  for (int round = 0; round < 20; ++round) numjac(f, 0, y, fy, 1e-12, J);
  EXPECT_LT(largestError(J), 1e-3);
}

// A column whose difference is lost in round-off (f hardly depends on that component at
// the default increment) is retried with a larger one, and the next call starts larger.
TEST(NumericalJacobianTest, AColumnLostInRoundOffIsRetriedWithALargerIncrement) {
  const auto f = [](double, const Vector& y, Vector& dydt) {
    dydt.resize(2);
    dydt[0] = 1e4 + 1e-3 * y[1] * y[1];  // d/dy2 = 2e-3 y2, tiny against f itself
    dydt[1] = y[0];
  };
  Vector y(2);
  y << 1, 1;
  Vector fy;
  f(0, y, fy);
  NumericalJacobian numjac(2);
  const double start = numjac.factors()[1];
  Matrix J;
  numjac(f, 0, y, fy, 1e-6, J);
  EXPECT_GT(numjac.factors()[1], start);
  EXPECT_NEAR(J(0, 1), 2e-3, 2e-5);  // at the default increment only 16 ulp of f change
  EXPECT_DOUBLE_EQ(J(1, 0), 1);
}

TEST(DenseLuTest, SolvesAndRefusesSingularMatrices) {
  Matrix M(3, 3);
  M << 4, 1, 0, 1, 3, 1, 0, 1, 2;
  DenseLu lu;
  ASSERT_TRUE(lu.factor(M));
  Vector b(3);
  b << 1, 2, 3;
  Vector x = b;
  lu.solve(x);
  EXPECT_LT((M * x - b).cwiseAbs().maxCoeff(), 1e-14);

  Matrix singular(2, 2);
  singular << 1, 2, 2, 4;
  EXPECT_FALSE(lu.factor(singular));
  Matrix nearly = singular;
  nearly(1, 1) += 1e-16;  // a pivot below n eps max|M|
  EXPECT_FALSE(lu.factor(nearly));
  EXPECT_FALSE(lu.factor(Matrix::Zero(2, 2)));
  Matrix nan = M;
  nan(0, 0) = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(lu.factor(nan));
}

// Graded matrices, as states orders of magnitude apart give (I - c J with J_ij ~ y_i / y_j):
// [1 0 0; 0 1 0; 0 -a 1] with a = 1e10 is plainly solvable, but partial pivoting on it
// takes a as the pivot of the second column and leaves 1/a, far below 3 eps a. Judged after
// scaling rows and columns it is accepted and solved to round-off, while a matrix that stays
// singular after the scaling is still refused.
TEST(DenseLuTest, AcceptsGradedMatricesAndStillRefusesScaledSingularOnes) {
  for (const double a : {1e10, 1e20, 1e100}) {
    SCOPED_TRACE(a);
    Matrix M = Matrix::Identity(3, 3);
    M(2, 1) = -a;
    DenseLu lu;
    ASSERT_TRUE(lu.factor(M));
    Vector x(3);
    x << 1, 2, 3;
    lu.solve(x);
    EXPECT_DOUBLE_EQ(x[0], 1);
    EXPECT_DOUBLE_EQ(x[1], 2);
    EXPECT_DOUBLE_EQ(x[2], 3 + 2 * a);
  }
  Matrix graded(2, 2);
  graded << 1e-20, 2e-20, 1e20, 2e20;  // rank one however it is scaled
  DenseLu lu;
  EXPECT_FALSE(lu.factor(graded));
}

TEST(NewtonMonitorTest, ConvergesOnAContractionAndGivesUpOnDivergenceOrSlowness) {
  using Verdict = NewtonMonitor::Verdict;
  const double tol = newtonTolerance(1e-3);  // 1e-3 * min(0.03, sqrt(1e-3)) = 3e-5
  EXPECT_DOUBLE_EQ(tol, 3e-5);
  EXPECT_DOUBLE_EQ(newtonTolerance(1e-20), 10 * std::numeric_limits<double>::epsilon());
  struct Case {
    const char* name;
    std::vector<double> deltas;
    std::vector<Verdict> verdicts;
    double priorRate = 0;
  };
  const Case cases[] = {
      {"fast contraction", {1e-3, 1e-5}, {Verdict::kGoOn, Verdict::kConverged}},
      // rate 0.5: 0.5 / 0.5 * 2e-5 = 2e-5 <= 3e-5
      {"rate one half", {4e-5, 2e-5}, {Verdict::kGoOn, Verdict::kConverged}},
      {"diverging", {1e-3, 0.95e-3}, {Verdict::kGoOn, Verdict::kFailed}},
      // rate 0.5 at 1e-3: 0.5^2 / 0.5 * 5e-4 = 2.5e-4 > 3e-5, cannot get there in time
      {"too slow to make it", {1e-3, 5e-4}, {Verdict::kGoOn, Verdict::kFailed}},
      {"not finite", {std::numeric_limits<double>::quiet_NaN()}, {Verdict::kFailed}},
      {"round-off level at once", {1e-17}, {Verdict::kConverged}},
      // rate 0.2: 0.25 * 2e-4 = 5e-5 > 3e-5, but 0.2^2 / 0.8 * 2e-4 = 1e-5 can make it
      {"converged at the third",
       {1e-3, 2e-4, 4e-5},
       {Verdict::kGoOn, Verdict::kGoOn, Verdict::kConverged}},
      // A rate from an earlier solve: 0.1 / 0.9 * 2.6e-4 = 2.9e-5 converges at once, 3e-4 not.
      {"prior rate, first correction small enough", {2.6e-4}, {Verdict::kConverged}, 0.1},
      {"prior rate, first correction too large",
       {3e-4, 1e-6},
       {Verdict::kGoOn, Verdict::kConverged},
       0.1},
      // A diverging prior rate is no evidence of convergence.
      {"prior rate at the divergence limit",
       {1e-9, 1e-11},
       {Verdict::kGoOn, Verdict::kConverged},
       0.95},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewtonMonitor monitor(tol, c.priorRate);
    for (std::size_t k = 0; k < c.deltas.size(); ++k) {
      EXPECT_EQ(monitor.after(c.deltas[k], 1.0), c.verdicts[k]) << "correction " << k + 1;
    }
  }
}

}  // namespace
}  // namespace zelquin::ode
