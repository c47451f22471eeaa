// The collocation equations on fixed meshes: fourth order at the nodes, a Newton matrix
// that is the derivative of the equations, and the residual of the cubic.
#include "solvers/bvp/collocation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "problems/bvp_problems.h"
#include "solvers/bvp/collocation_newton.h"
#include "solvers/bvp/residual_control.h"
#include "solvers/ode_test_support.h"

namespace zelquin::bvp {
namespace {

using testing::PowerProblem;

Mesh uniformMesh(double a, double b, std::size_t intervals) {
  Mesh mesh{testing::linspace(a, b, intervals + 1), std::vector<char>(intervals + 1, 0)};
  return mesh;
}

// Newton to round-off on a fixed mesh; returns the largest error at the nodes.
double fixedMeshError(std::size_t intervals, bool analytic) {
  PowerProblem p;
  BvpOptions options;
  if (analytic) options.jacobian = p.jacobian;
  BvpStats stats;
  BvpProblem problem(p.f, p.bc, options, 2, stats);
  const Mesh mesh = uniformMesh(0, 1, intervals);
  Collocation c, trial;
  c.y = PowerProblem::seed(mesh.points()).y;
  BlockBidiagonalLu lu;
  bool converged = false;
  for (int pass = 0; pass < 4 && !converged; ++pass) {
    converged = solveCollocation(problem, mesh, {1e-12, 1e-14}, c, trial, lu, stats);
  }
  EXPECT_TRUE(converged);
  double error = 0;
  for (std::size_t k = 0; k < mesh.points(); ++k) {
    error = std::max(
        error, (c.y.col(Eigen::Index(k)) - PowerProblem::exact(mesh.x[k])).cwiseAbs().maxCoeff());
  }
  return error;
}

TEST(CollocationTest, ErrorAtTheNodesFallsWithTheFourthPowerOfTheMeshWidth) {
  for (const bool analytic : {true, false}) {
    SCOPED_TRACE(analytic ? "analytic Jacobian" : "finite differences");
    std::vector<double> widths, errors;
    for (const std::size_t intervals : {8U, 16U, 32U, 64U}) {
      widths.push_back(1.0 / double(intervals));
      errors.push_back(fixedMeshError(intervals, analytic));
    }
    const double order = ode::testing::logLogSlope(widths, errors);
    EXPECT_NEAR(order, 4, 0.15) << "errors " << errors[0] << " ... " << errors.back();
  }
}

TEST(CollocationTest, NewtonMatrixIsTheDerivativeOfTheEquations) {
  // Solving M d = (F(Y + e v) - F(Y - e v)) / (2 e) must give v back, on a non-uniform mesh
  // with a jump node, where every block formula and the elimination take part.
  PowerProblem p;
  BvpOptions options;
  options.jacobian = p.jacobian;
  BvpStats stats;
  BvpProblem problem(p.f, p.bc, options, 2, stats);
  Mesh mesh{{0, 0.1, 0.25, 0.5, 0.6, 1}, {0, 0, 0, 1, 0, 0}};
  Collocation c, plus, minus;
  c.y = PowerProblem::seed(mesh.points()).y;
  c.y.row(1).setLinSpaced(-3, -1);
  ASSERT_TRUE(evaluate(problem, mesh, c));
  BlockBidiagonalLu lu;
  ASSERT_EQ(factorNewtonMatrix(problem, mesh, c, lu), Factorisation::kDone);
  Matrix v(2, 6);
  v << 0.3, -0.2, 0.5, 0.1, -0.4, 0.7, 0.9, 0.2, -0.6, 0.3, 0.8, -0.5;
  const double e = 1e-6;
  plus.y = c.y + e * v;
  minus.y = c.y - e * v;
  ASSERT_TRUE(evaluate(problem, mesh, plus));
  ASSERT_TRUE(evaluate(problem, mesh, minus));
  Matrix rhsPlus, rhsMinus;
  newtonRightHandSide(plus, rhsPlus);
  newtonRightHandSide(minus, rhsMinus);
  Matrix d = (rhsMinus - rhsPlus) / (2 * e);
  lu.solve(d);
  EXPECT_LT((d - v).cwiseAbs().maxCoeff(), 1e-8);
}

TEST(CollocationTest, CubicResidualVanishesAtTheMidpointsOnceTheEquationsHold) {
  PowerProblem p;
  BvpOptions options;
  BvpStats stats;
  BvpProblem problem(p.f, p.bc, options, 2, stats);
  const Mesh mesh = uniformMesh(0, 1, 10);
  Collocation c, trial;
  c.y = PowerProblem::seed(mesh.points()).y;
  BlockBidiagonalLu lu;
  bool converged = false;
  for (int pass = 0; pass < 3 && !converged; ++pass) {
    converged = solveCollocation(problem, mesh, {1e-10, 1e-12}, c, trial, lu, stats);
  }
  ASSERT_TRUE(converged);
  Vector S, dS;
  for (std::size_t i = 0; i < mesh.intervals(); ++i) {
    cubicAt(mesh, c, i, 0.5, S, &dS);
    EXPECT_LT((dS - c.midF.col(Eigen::Index(i))).norm(), 1e-9);
    EXPECT_LT((S - c.midY.col(Eigen::Index(i))).norm(), 1e-14);
    // At the ends the cubic takes the nodes' values and slopes.
    cubicAt(mesh, c, i, 1, S, &dS);
    EXPECT_LT((S - c.y.col(Eigen::Index(i + 1))).norm(), 1e-13);
    EXPECT_LT((dS - c.right.col(Eigen::Index(i + 1))).norm(), 1e-12);
  }
}

}  // namespace
}  // namespace zelquin::bvp
