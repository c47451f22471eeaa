// Seeds far from the solution: the continuation from conditions the seed meets.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "solvers/bvp_solver.h"
#include "solvers/ode_solver.h"

namespace zelquin::bvp {
namespace {

TEST(BvpSeedContinuationTest, TrajectoriesFromFarOffReachTheForcedCycle) {
  // y'' + 0.5 y' + y + 0.5 y^3 = 2 cos x, periodic on [0, 2 pi]: its periodic solution
  // (y(0) = (1.54218947, 0.97532369), by shooting) from seeds that are runs over the range
  // from starts far off it, as a limit-cycle search gets them. Newton from such a seed does
  // not settle (its end is far from its start); from the seed's own start condition
  // y(0) = y0, which the run meets, blended into the periodic one, it reaches the cycle.
  const RightHandSide duffing = [](double x, const Vector& y, Vector& dydt) {
    dydt.resize(2);
    dydt << y[1], -0.5 * y[1] - y[0] - 0.5 * y[0] * y[0] * y[0] + 2 * std::cos(x);
  };
  const BoundaryConditions periodic = [](const Vector& ya, const Vector& yb, Vector& g) {
    g = ya - yb;
  };
  for (const auto& [a, b] : {std::pair{4.0, 0.0}, std::pair{5.0, 4.0}, std::pair{-5.0, 0.0}}) {
    SCOPED_TRACE(::testing::Message() << "start (" << a << ", " << b << ")");
    Vector y0(2);
    y0 << a, b;
    ode::OdeOptions run;
    run.relTol = 1e-6;
    run.absTol = 1e-9;
    run.maxStep = 0.1;
    const ode::OdeResult path = ode::ode45(duffing, 0, 2 * std::numbers::pi, y0, run);
    BvpGuess seed;
    seed.x = path.t;
    seed.y.resize(2, Eigen::Index(path.t.size()));
    for (std::size_t k = 0; k < path.t.size(); ++k) seed.y.col(Eigen::Index(k)) = path.row(k);
    EXPECT_GT((seed.y.col(0) - seed.y.col(seed.y.cols() - 1)).norm(), 1);

    BvpOptions options;
    options.relTol = 1e-5;
    options.startConditions = [y0](const Vector& ya, const Vector&, Vector& g) { g = ya - y0; };
    for (const bool analytic : {true, false}) {
      SCOPED_TRACE(analytic ? "their Jacobian given" : "their Jacobian differenced");
      if (analytic) {
        options.startJacobian = [](const Vector& ya, const Vector&, Matrix& Ba, Matrix& Bb) {
          Ba = Matrix::Identity(ya.size(), ya.size());
          Bb = Matrix::Zero(ya.size(), ya.size());
        };
      } else {
        options.startJacobian = nullptr;
      }
      WarningRecord warnings;
      const BvpSolution s = bvp4c(duffing, periodic, seed, options, warnings);
      ASSERT_EQ(warnings.identifier, "") << warnings.message;
      EXPECT_NEAR(s.y(0, 0), 1.54218947, 1e-4);
      EXPECT_NEAR(s.y(1, 0), 0.97532369, 1e-4);
      EXPECT_LT((s.y.col(0) - s.y.col(s.y.cols() - 1)).norm(), 1e-9);
      EXPECT_LE(s.stats.maxResidual, options.relTol);
    }
  }
}

}  // namespace
}  // namespace zelquin::bvp
