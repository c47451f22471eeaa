// bvp4c on problems with known solutions: accuracy against the tolerance, periodic
// problems, the residual it reports, and its work counts.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "problems/bvp_problems.h"
#include "solvers/bvp_solver.h"

namespace zelquin::bvp {
namespace {

using namespace testing;

// The cubic Hermite interpolant of a solution (nodes, values, slopes) at x, and its slope.
void hermite(const BvpSolution& s, double x, Vector& S, Vector& dS) {
  std::size_t i = 0;
  while (i + 2 < s.x.size() && x > s.x[i + 1]) ++i;
  const double h = s.x[i + 1] - s.x[i];
  const double t = (x - s.x[i]) / h;
  const auto e = Eigen::Index(i);
  const Vector y0 = s.y.col(e), y1 = s.y.col(e + 1), f0 = s.yp.col(e), f1 = s.yp.col(e + 1);
  S = (2 * t * t * t - 3 * t * t + 1) * y0 + h * (t * t * t - 2 * t * t + t) * f0 +
      (3 * t * t - 2 * t * t * t) * y1 + h * (t * t * t - t * t) * f1;
  dS =
      (6 * t * t - 6 * t) / h * (y0 - y1) + (3 * t * t - 4 * t + 1) * f0 + (3 * t * t - 2 * t) * f1;
}

TEST(Bvp4cTest, PowerProblemErrorFollowsTheTolerance) {
  PowerProblem p;
  double previousError = 1;
  for (const double tol : {1e-3, 1e-5, 1e-7, 1e-9}) {
    SCOPED_TRACE(::testing::Message() << "RelTol " << tol);
    BvpOptions options;
    options.relTol = tol;
    options.absTol = tol;
    WarningRecord warnings;
    const BvpSolution s = bvp4c(p.f, p.bc, PowerProblem::seed(5), options, warnings);
    EXPECT_EQ(warnings.identifier, "");
    EXPECT_LE(s.stats.maxResidual, tol);
    const double error = largestError(s, &PowerProblem::exact);
    // The residual bounds the error through the conditioning of the problem (about 4 here,
    // and y up to 4 in size): within two orders of the tolerance, and falling with it.
    EXPECT_LT(error, 100 * tol);
    EXPECT_LT(error, previousError);
    previousError = error;
  }
}

TEST(Bvp4cTest, BratuLowerSolutionFromTheZeroGuess) {
  const RightHandSide f = [](double, const Vector& y, Vector& dydt) {
    dydt.resize(2);
    dydt << y[1], -std::exp(y[0]);
  };
  BvpOptions options;
  options.relTol = 1e-6;
  WarningRecord warnings;
  const BvpSolution s =
      bvp4c(f, kEndsZero, constantSeed(linspace(0, 1, 5), vec({0, 0})), options, warnings);
  EXPECT_EQ(warnings.identifier, "");
  EXPECT_NEAR(s.y(1, 0), 0.5493527288, 1e-6);
  const double theta = 1.517164599050;
  const auto exact = [theta](double x) {
    return -2 * std::log(std::cosh(theta * (x - 0.5) / 2) / std::cosh(theta / 4));
  };
  double error = 0;
  for (std::size_t k = 0; k < s.x.size(); ++k)
    error = std::max(error, std::abs(s.y(0, Eigen::Index(k)) - exact(s.x[k])));
  EXPECT_LT(error, 1e-6);
  EXPECT_NEAR(exact(0.5), 0.1405392144, 1e-10);
}

TEST(Bvp4cTest, PeriodicProblemsWithTheSearchsConditions) {
  struct Case {
    const char* name;
    const RightHandSide& f;
    double y0, y1;  // the periodic solution at 0
    double tolerance;
  };
  const Case cases[] = {
      {"forced linear", kForcedLinear, 0, 1, 1e-4},
      {"forced Duffing", kForcedDuffing, kForcedDuffingStart[0], kForcedDuffingStart[1], 1e-4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BvpOptions options = periodicOptions();
    options.relTol = 1e-5;
    WarningRecord warnings{"left over", "from before"};
    warnings.clear();
    const BvpSolution s = bvp4c(c.f, kPeriodic, forcedSeed(), options, warnings);
    EXPECT_EQ(warnings.identifier, "");
    EXPECT_EQ(warnings.message, "");
    EXPECT_NEAR(s.y(0, 0), c.y0, c.tolerance);
    EXPECT_NEAR(s.y(1, 0), c.y1, c.tolerance);
    EXPECT_LT((s.y.col(0) - s.y.col(s.y.cols() - 1)).norm(), 1e-9);
    EXPECT_EQ(s.x.front(), 0);
    EXPECT_EQ(s.x.back(), kTwoPi);
  }
}

TEST(Bvp4cTest, ForcedLinearAtTheDefaultTolerances) {
  WarningRecord warnings;
  const BvpSolution s = bvp4c(kForcedLinear, kPeriodic, forcedSeed(), periodicOptions(), warnings);
  EXPECT_EQ(warnings.identifier, "");
  const double error = largestError(s, [](double x) { return vec({std::sin(x), std::cos(x)}); });
  EXPECT_LT(error, 1e-3);
  // yp is f at the nodes.
  Vector fx;
  for (std::size_t k = 0; k < s.x.size(); ++k) {
    kForcedLinear(s.x[k], s.y.col(Eigen::Index(k)), fx);
    EXPECT_EQ((fx - s.yp.col(Eigen::Index(k))).norm(), 0);
  }
  std::printf("forced linear: %zu points, error %.2g, %zu meshes\n", s.x.size(), error,
              s.stats.meshes);
}

TEST(Bvp4cTest, ReportedResidualIsTheIntegralNormOfTheCubicsResidual) {
  // An independent measure from what the solver returns: the cubic Hermite interpolant of
  // (x, y, yp), its residual sampled densely, scaled like the solver's and integrated with
  // the composite Simpson rule on each interval.
  PowerProblem p;
  for (const double tol : {1e-3, 1e-6}) {
    BvpOptions options;
    options.relTol = tol;
    options.absTol = 1e-6;
    WarningRecord warnings;
    const BvpSolution s = bvp4c(p.f, p.bc, PowerProblem::seed(4), options, warnings);
    double largest = 0;
    Vector S, dS, fS;
    for (std::size_t i = 0; i + 1 < s.x.size(); ++i) {
      const int parts = 64;
      const double h = (s.x[i + 1] - s.x[i]) / parts;
      Vector sum = Vector::Zero(2);
      for (int k = 0; k <= parts; ++k) {
        hermite(s, s.x[i] + k * h, S, dS);
        p.f(s.x[i] + k * h, S, fS);
        const Vector rho =
            ((dS - fS).array() / fS.array().abs().max(options.absTol / options.relTol)).matrix();
        const double w = (k == 0 || k == parts) ? 1 : (k % 2 == 1 ? 4 : 2);
        sum += w * h / 3 * rho.cwiseAbs2();
      }
      largest = std::max(largest, std::sqrt(sum.maxCoeff()));
    }
    SCOPED_TRACE(::testing::Message() << "RelTol " << tol << ", measured " << largest);
    EXPECT_LE(largest, tol);
    // Five-point Lobatto quadrature of a smooth residual: close to the dense integral.
    EXPECT_NEAR(s.stats.maxResidual, largest, 0.05 * largest);
  }
}

TEST(Bvp4cTest, AnalyticJacobiansGiveTheSameSolutionWithFewerEvaluations) {
  PowerProblem p;
  BvpOptions numeric;
  numeric.relTol = 1e-6;
  BvpOptions analytic = numeric;
  analytic.jacobian = p.jacobian;
  analytic.bcJacobian = [](const Vector&, const Vector&, Matrix& Ba, Matrix& Bb) {
    Ba = Matrix::Zero(2, 2);
    Bb = Matrix::Zero(2, 2);
    Ba(0, 0) = 1;
    Bb(1, 0) = 1;
  };
  WarningRecord warnings;
  const BvpSolution a = bvp4c(p.f, p.bc, PowerProblem::seed(5), analytic, warnings);
  const BvpSolution n = bvp4c(p.f, p.bc, PowerProblem::seed(5), numeric, warnings);
  EXPECT_EQ(warnings.identifier, "");
  ASSERT_EQ(a.x, n.x);
  EXPECT_LT((a.y - n.y).cwiseAbs().maxCoeff(), 1e-8);
  EXPECT_LT(a.stats.evaluations, n.stats.evaluations);
  EXPECT_LT(a.stats.bcEvaluations, n.stats.bcEvaluations);
  // The counts hold together: each Newton matrix needs a Jacobian at every node and
  // midpoint of its mesh, and each mesh at least one.
  EXPECT_GE(a.stats.factorisations, a.stats.meshes);
  EXPECT_GE(a.stats.newtonIterations, a.stats.meshes);
  EXPECT_GE(a.stats.jacobians, a.stats.factorisations * 7);  // the seed: 5 nodes, 4 midpoints
}

TEST(Bvp4cTest, ForcedDuffingCycleAgreesWithSciPy) {
  // tests/fixtures/make_bvp_reference.py: SciPy's solve_bvp at tol 1e-10, checked by
  // shooting. Our cubic between the nodes is compared, not only the nodes.
  std::ifstream in(std::string(ZELQUIN_SOURCE_DIR) + "/tests/fixtures/bvp_reference_duffing.txt");
  ASSERT_TRUE(in.good());
  std::vector<std::vector<double>> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    double x = 0, y = 0, dy = 0;
    fields >> x >> y >> dy;
    rows.push_back({x, y, dy});
  }
  ASSERT_EQ(rows.size(), 17U);
  for (const double tol : {1e-4, 1e-6}) {
    BvpOptions options = periodicOptions();
    options.relTol = tol;
    options.absTol = tol;
    WarningRecord warnings;
    const BvpSolution s = bvp4c(kForcedDuffing, kPeriodic, forcedSeed(), options, warnings);
    EXPECT_EQ(warnings.identifier, "");
    double error = 0;
    Vector S, dS;
    for (const auto& row : rows) {
      hermite(s, row[0], S, dS);
      error = std::max({error, std::abs(S[0] - row[1]), std::abs(S[1] - row[2])});
    }
    // The solution is of size 2 and the problem well conditioned.
    EXPECT_LT(error, 10 * tol) << "RelTol " << tol;
    std::printf("forced Duffing at RelTol %g: %zu points, largest difference from SciPy %.2g\n",
                tol, s.x.size(), error);
  }
}

}  // namespace
}  // namespace zelquin::bvp
