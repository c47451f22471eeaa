// Jumps of f inside the range: the first mesh that makes them nodes, one-sided slopes there,
// and solutions that match the analytic ones on both sides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "problems/bvp_problems.h"
#include "solvers/bvp/seed_mesh.h"
#include "solvers/bvp_solver.h"
#include "solvers/ode_solver.h"

namespace zelquin::bvp {
namespace {

using namespace testing;

TEST(BvpSeedMeshTest, MergesRepeatedTimesAndMakesJumpsNodes) {
  const double close = 1e-14;  // below the shortest divisible interval of [0, 4]
  struct Case {
    const char* name;
    std::vector<double> x;
    std::vector<double> breakpoints;
    std::vector<double> meshX;
    std::vector<char> jump;
    std::vector<double> values;  // the seed's first component at the mesh
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"no jumps", {0, 1, 2, 4}, {}, {0, 1, 2, 4}, {0, 0, 0, 0}, {0, 10, 20, 40}},
      {"repeated times keep the first",
       {0, 1, 1, 1, 2, 2, 4},
       {},  // values 0 10 11 12 20 21 40
       {0, 1, 2, 4},
       {0, 0, 0, 0},
       {0, 10, 20, 40}},
      {"a jump at a node", {0, 1, 2, 4}, {2}, {0, 1, 2, 4}, {0, 0, 1, 0}, {0, 10, 20, 40}},
      {"a jump between nodes, inserted",
       {0, 1, 2, 4},
       {3, 1.5},
       {0, 1, 1.5, 2, 3, 4},
       {0, 0, 1, 0, 1, 0},
       {0, 10, 15, 20, 30, 40}},
      {"ends, outside, repeats, NaN",
       {0, 1, 2, 4},
       {0, 4, -1, 5, 3, 3, nan, 1e-15},
       {0, 1, 2, 3, 4},
       {0, 0, 0, 1, 0},
       {0, 10, 20, 30, 40}},
      {"a node just beside a jump moves onto it",
       {0, 1 + close, 2, 4},
       {1},
       {0, 1, 2, 4},
       {0, 1, 0, 0},
       {0, 10, 20, 40}},
      {"a node just below a jump moves onto it",
       {0, 1 - close, 2, 4},
       {1},
       {0, 1, 2, 4},
       {0, 1, 0, 0},
       {0, 10, 20, 40}},
      {"jumps closer than the shortest interval merge into the first",
       {0, 1, 1 + close, 2, 4},
       {1 + close, 1},
       {0, 1, 1 + close, 2, 4},
       {0, 1, 0, 0, 0},
       {0, 10, 10, 20, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BvpGuess seed{c.x, Matrix(2, Eigen::Index(c.x.size()))};
    // Values 10 x, and one more at a repeat, so that the row kept can be told.
    for (std::size_t k = 0; k < c.x.size(); ++k) {
      const bool repeat = k > 0 && c.x[k] == c.x[k - 1];
      seed.y.col(Eigen::Index(k)) << 10 * c.x[k] + (repeat ? 1 : 0), -1;
    }
    Mesh mesh;
    Matrix y;
    seedMesh(seed, c.breakpoints, mesh, y);
    EXPECT_EQ(mesh.x, c.meshX);
    EXPECT_EQ(mesh.jump, c.jump);
    ASSERT_EQ(std::size_t(y.cols()), c.values.size());
    for (std::size_t k = 0; k < c.values.size(); ++k) {
      EXPECT_NEAR(y(0, Eigen::Index(k)), c.values[k], 1e-12) << "at " << k;
      EXPECT_EQ(y(1, Eigen::Index(k)), -1);
    }
  }
}

TEST(BvpJumpsTest, PiecewiseRightHandSideSolvedOnBothSides) {
  // The seed lacks the node at 1 and repeats a time.
  BvpGuess seed = constantSeed({0, 0.3, 0.3, 0.7, 1.4, 2}, vec({0, 0}));
  seed.y(0, 2) = 5;  // the repeat, dropped
  BvpOptions options;
  options.breakpoints = {1, 7, 1};
  WarningRecord warnings;
  const BvpSolution s = bvp4c(kKinked, kEndsZero, seed, options, warnings);
  EXPECT_EQ(warnings.identifier, "");
  // Exact on the first mesh (the quadratics on either side), so no other node is needed:
  // one coarser mesh keeps the ends and the jump.
  EXPECT_EQ(s.stats.meshes, 2U);
  ASSERT_EQ(s.x, (std::vector<double>{0, 1, 2}));
  for (std::size_t k = 0; k < s.x.size(); ++k) {
    SCOPED_TRACE(::testing::Message() << "x = " << s.x[k]);
    EXPECT_LT((s.y.col(Eigen::Index(k)) - kinkedExact(s.x[k])).cwiseAbs().maxCoeff(), 1e-12);
  }
  // The slope at the jump is the one from the jump on.
  EXPECT_EQ(s.yp(1, 1), 1);
  EXPECT_LT(s.stats.maxResidual, 1e-10);

  // Without the jump known the integral norm still converges, on many more meshes and less
  // accurately.
  options.breakpoints.clear();
  const BvpSolution blind = bvp4c(kKinked, kEndsZero, seed, options, warnings);
  EXPECT_EQ(warnings.identifier, "");
  // (It refines down to tiny intervals around 1 and, the quadratics on either side being
  // exact, removes most other nodes again.)
  EXPECT_GT(blind.stats.meshes, 5U);
  const double blindError = largestError(blind, kinkedExact);
  EXPECT_GT(blindError, 1e-9);
}

TEST(BvpJumpsTest, JumpInTheStateDependenceUsesEachSidesJacobian) {
  // y' = a(x) y, a = -1 below 1 and -3 from 1 on, y(0) = 1: y = exp(-x), then
  // exp(-1 - 3 (x - 1)). A scalar problem with an analytic Jacobian that jumps too.
  const RightHandSide f = [](double x, const Vector& y, Vector& dydt) {
    dydt = (x < 1 ? -1.0 : -3.0) * y;
  };
  const BoundaryConditions bc = [](const Vector& ya, const Vector&, Vector& g) {
    g = ya - vec({1});
  };
  BvpOptions options;
  options.relTol = 1e-6;
  options.breakpoints = {1};
  options.jacobian = [](double x, const Vector&, Matrix& J) {
    J = Matrix::Constant(1, 1, x < 1 ? -1.0 : -3.0);
  };
  WarningRecord warnings;
  const BvpSolution s = bvp4c(f, bc, constantSeed(linspace(0, 2, 6), vec({1})), options, warnings);
  EXPECT_EQ(warnings.identifier, "");
  for (std::size_t k = 0; k < s.x.size(); ++k) {
    const double x = s.x[k];
    const double exact = x < 1 ? std::exp(-x) : std::exp(-1 - 3 * (x - 1));
    EXPECT_NEAR(s.y(0, Eigen::Index(k)), exact, 1e-6) << "x = " << x;
  }
  // A linear problem with its exact Newton matrix: one factorisation per mesh.
  EXPECT_EQ(s.stats.factorisations, s.stats.meshes);
}

TEST(BvpJumpsTest, SquareWaveForcedCycle) {
  // The light/dark analogue: forcing 1 on [0, pi), 0 on [pi, 2 pi).
  BvpOptions options = periodicOptions();
  options.relTol = 1e-5;
  WarningRecord warnings;
  const BvpGuess seed = forcedSeed(10);
  const BvpSolution blind = bvp4c(kSquareForced, kPeriodic, seed, options, warnings);
  EXPECT_EQ(warnings.identifier, "");
  options.breakpoints = {std::numbers::pi};
  const BvpSolution s = bvp4c(kSquareForced, kPeriodic, seed, options, warnings);
  EXPECT_EQ(warnings.identifier, "");
  for (const BvpSolution* r : {&blind, &s}) {
    EXPECT_NEAR(r->y(0, 0), kSquareForcedStart[0], 2e-5);
    EXPECT_NEAR(r->y(1, 0), kSquareForcedStart[1], 2e-5);
  }
  EXPECT_LT(s.x.size(), blind.x.size());
  std::printf("square wave at RelTol 1e-5: %zu points with the jump as a node, %zu without\n",
              s.x.size(), blind.x.size());
}

TEST(BvpJumpsTest, SeedFromAnIntegratorRunPrintedWithSixDecimals) {
  // What the limit-cycle search hands over: an ode45 run over one period (Refine 4, the jump
  // at pi a step end), its times and values rounded as "%f" prints them, so that steps
  // shorter than 1e-6 repeat a time and the seed's time near the jump lies beside it. The
  // run starts off the cycle, so the seed is not closed.
  ode::OdeOptions ode;
  ode.breakpoints = {std::numbers::pi};
  ode.relTol = 1e-4;
  const ode::OdeResult run = ode::ode45(kSquareForced, 0, 2 * std::numbers::pi, vec({0, 0}), ode);
  const auto sixDecimals = [](double v) { return std::round(v * 1e6) / 1e6; };
  BvpGuess seed{{}, Matrix(2, Eigen::Index(run.rows()))};
  for (std::size_t k = 0; k < run.rows(); ++k) {
    seed.x.push_back(sixDecimals(run.t[k]));
    seed.y.col(Eigen::Index(k)) = run.row(k).unaryExpr(sixDecimals);
  }
  seed.x.back() = 2 * std::numbers::pi;  // the range the search poses
  // Two rows at one printed time, as a step shorter than 1e-6 leaves them.
  seed.x.insert(seed.x.begin() + 5, seed.x[5]);
  Matrix repeated(2, seed.y.cols() + 1);
  repeated << seed.y.leftCols(6), seed.y.rightCols(seed.y.cols() - 5);
  seed.y = repeated;
  ASSERT_EQ(std::size_t(seed.y.cols()), seed.x.size());
  BvpOptions options = periodicOptions();
  options.breakpoints = {std::numbers::pi, 0, 2 * std::numbers::pi};
  options.jacobian = [](double, const Vector&, Matrix& J) {
    J.resize(2, 2);
    J << 0, 1, -1, -1;
  };
  WarningRecord warnings;
  const BvpSolution s = bvp4c(kSquareForced, kPeriodic, seed, options, warnings);
  EXPECT_EQ(warnings.identifier, "");
  EXPECT_NEAR(s.y(0, 0), kSquareForcedStart[0], 1e-3);
  EXPECT_NEAR(s.y(1, 0), kSquareForcedStart[1], 1e-3);
  const auto jump = std::find(s.x.begin(), s.x.end(), std::numbers::pi);
  ASSERT_NE(jump, s.x.end());
  // The slope there from the jump on: y2' = -y1 - y2 + 0.
  const auto k = Eigen::Index(jump - s.x.begin());
  EXPECT_NEAR(s.yp(1, k), -s.y(0, k) - s.y(1, k), 1e-15);
}

}  // namespace
}  // namespace zelquin::bvp
