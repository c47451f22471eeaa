// Coarser meshes once the tolerance is met: which nodes go by the predicted residual, and a
// seed far finer than the tolerance needs solved on few points, as accurately as asked.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "solvers/bvp/collocation.h"
#include "solvers/bvp/residual_control.h"
#include "solvers/bvp_solver.h"

namespace zelquin::bvp {
namespace {

TEST(BvpCoarseningTest, RunsOfIntervalsMergeWhileTheirPredictedResidualStaysBelowTheTarget) {
  // Eight intervals of length 1, node 4 a jump. A run of m intervals of residual r each is
  // predicted at m^3 sqrt(m) r: two of 5e-5 give 5.7e-4, three 2.3e-3, two of 1e-4 1.1e-3.
  Mesh mesh{{0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 0, 0, 0, 1, 0, 0, 0, 0}};
  Collocation c;
  c.y.resize(1, 9);
  for (Eigen::Index k = 0; k < 9; ++k) c.y(0, k) = 10.0 * double(k);
  struct Case {
    const char* name;
    std::vector<double> residuals;
    double target;
    std::vector<double> x;  // empty: nothing goes
  };
  const Case cases[] = {
      {"pairs below the target, never across the jump",
       std::vector<double>(8, 5e-5),
       1e-3,
       {0, 2, 4, 6, 8}},
      {"all of a side at a residual of 0", std::vector<double>(8, 0), 1e-3, {0, 4, 8}},
      {"a busy interval stays alone",
       {5e-5, 5e-5, 5e-3, 5e-5, 5e-5, 5e-5, 5e-5, 5e-5},
       1e-3,
       {0, 2, 3, 4, 6, 8}},
      {"nothing within the target", std::vector<double>(8, 1e-4), 1e-3, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Mesh next;
    Matrix y;
    const bool coarser = coarsenMesh(mesh, c, k.residuals, k.target, next, y);
    ASSERT_EQ(coarser, !k.x.empty()) << ::testing::PrintToString(next.x);
    if (!coarser) continue;
    EXPECT_EQ(next.x, k.x);
    for (std::size_t i = 0; i < next.x.size(); ++i) {
      EXPECT_EQ(next.jump[i], next.x[i] == 4 ? 1 : 0);
      EXPECT_EQ(y(0, Eigen::Index(i)), 10 * next.x[i]);  // kept nodes keep their values
    }
  }
}

TEST(BvpCoarseningTest, ASeedFarFinerThanNeededEndsOnFewPointsAsAccurateAsAsked) {
  // The forced Duffing oscillator y'' + 0.5 y' + y + 0.5 y^3 = 2 cos x, periodic on
  // [0, 2 pi], from its periodic solution sampled at 2001 points (SciPy's, of
  // tests/fixtures/bvp_reference_duffing.txt, interpolated): the collocation meets the
  // tolerance on the seed's mesh at once, and the nodes the tolerance does not need go.
  std::ifstream in(std::string(ZELQUIN_SOURCE_DIR) + "/tests/fixtures/bvp_reference_duffing.txt");
  std::vector<double> xs, y0s, y1s;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    double x = 0, y = 0, dy = 0;
    fields >> x >> y >> dy;
    xs.push_back(x);
    y0s.push_back(y);
    y1s.push_back(dy);
  }
  ASSERT_EQ(xs.size(), 17U);
  const RightHandSide duffing = [](double x, const Vector& y, Vector& dydt) {
    dydt.resize(2);
    dydt << y[1], -0.5 * y[1] - y[0] - 0.5 * y[0] * y[0] * y[0] + 2 * std::cos(x);
  };
  const BoundaryConditions periodic = [](const Vector& ya, const Vector& yb, Vector& g) {
    g = ya - yb;
  };
  // The reference at x by linear interpolation (good to about 1e-2 between its 17 points:
  // a rough seed that is close everywhere).
  const auto reference = [&](double x, std::size_t c) {
    const std::vector<double>& v = c == 0 ? y0s : y1s;
    std::size_t i = 0;
    while (i + 2 < xs.size() && x > xs[i + 1]) ++i;
    const double w = (x - xs[i]) / (xs[i + 1] - xs[i]);
    return (1 - w) * v[i] + w * v[i + 1];
  };
  const std::size_t points = 2001;
  BvpGuess seed;
  seed.y.resize(2, Eigen::Index(points));
  for (std::size_t k = 0; k < points; ++k) {
    const double x = 2 * std::numbers::pi * double(k) / double(points - 1);
    seed.x.push_back(x);
    seed.y.col(Eigen::Index(k)) << reference(x, 0), reference(x, 1);
  }
  for (const double tol : {1e-3, 1e-6}) {
    SCOPED_TRACE(::testing::Message() << "RelTol " << tol);
    BvpOptions options;
    options.relTol = tol;
    options.absTol = tol;
    options.nMax = "5000";
    WarningRecord warnings;
    const BvpSolution s = bvp4c(duffing, periodic, seed, options, warnings);
    ASSERT_EQ(warnings.identifier, "") << warnings.message;
    EXPECT_LE(s.stats.maxResidual, tol);
    // The fixture's own points lie on the solution: the cubic between our nodes meets them.
    double error = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
      std::size_t k = 0;
      while (k + 2 < s.x.size() && xs[i] > s.x[k + 1]) ++k;
      const double h = s.x[k + 1] - s.x[k];
      const double t = (xs[i] - s.x[k]) / h;
      const auto e = Eigen::Index(k);
      const double value = (2 * t * t * t - 3 * t * t + 1) * s.y(0, e) +
                           h * (t * t * t - 2 * t * t + t) * s.yp(0, e) +
                           (3 * t * t - 2 * t * t * t) * s.y(0, e + 1) +
                           h * (t * t * t - t * t) * s.yp(0, e + 1);
      error = std::max(error, std::abs(value - y0s[i]));
    }
    EXPECT_LT(error, 10 * tol);
    // From a coarse seed (the reference's 17 points) the mesh is refined up to what the
    // tolerance needs; from the fine one it is coarsened down to about as many points.
    BvpGuess coarseSeed;
    coarseSeed.x = xs;
    coarseSeed.y.resize(2, Eigen::Index(xs.size()));
    for (std::size_t i = 0; i < xs.size(); ++i) coarseSeed.y.col(Eigen::Index(i)) << y0s[i], y1s[i];
    const BvpSolution refined = bvp4c(duffing, periodic, coarseSeed, options, warnings);
    ASSERT_EQ(warnings.identifier, "") << warnings.message;
    std::printf(
        "RelTol %g: %zu points from %zu, %zu from %zu; largest difference from SciPy %.2g\n", tol,
        s.x.size(), points, refined.x.size(), xs.size(), error);
    // Coarsening merges intervals only while their predicted residual stays below a tenth of
    // the tolerance; the residual falls like h^3.5, so such a mesh is at most about
    // 10^(1/3.5) = 1.9 times as dense as one that just meets the tolerance.
    EXPECT_LE(s.x.size(), 2 * refined.x.size());
  }
}

}  // namespace
}  // namespace zelquin::bvp
