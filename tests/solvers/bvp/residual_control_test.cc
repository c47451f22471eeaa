// The next mesh from the residuals: intervals divided in two or three, quiet neighbours
// merged, jump nodes kept, and the limits on points and on interval length.
#include <gtest/gtest.h>

#include <vector>

#include "problems/bvp_problems.h"
#include "solvers/bvp/residual_control.h"

namespace zelquin::bvp {
namespace {

TEST(BvpMeshTest, RedistributesByTheResiduals) {
  const double tol = 1e-3;
  // Seven intervals of [0, 7]; y = (x, 1) with slope (1, 0) is a cubic the new nodes sample.
  Mesh mesh{{0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 0, 0, 1, 0, 0}};
  Collocation c;
  c.y.resize(2, 8);
  c.right.resize(2, 8);
  for (Eigen::Index k = 0; k < 8; ++k) {
    c.y.col(k) << double(k), 1;
    c.right.col(k) << 1, 0;
  }
  c.left = c.right;
  struct Case {
    const char* name;
    std::vector<double> residuals;
    std::vector<double> x;
  };
  const double q = 1e-6;  // far below the tolerance
  const Case cases[] = {
      {"thirds above 100 tol, halves above tol",
       {0.2, 0.05, 1e-3, 2e-3, q, 0.5e-3, 0.5e-3},
       {0, 1.0 / 3, 2.0 / 3, 1, 1.5, 2, 3, 3.5, 4, 5, 6, 7}},
      {"quiet pairs merge, never across a jump", {0.05, q, q, q, q, q, q}, {0, 0.5, 1, 3, 5, 7}},
      {"a quiet interval next to a busy one stays",
       {q, 0.01, q, q, 0.5e-3, q, 0.01},
       {0, 1, 1.5, 2, 4, 5, 6, 6.5, 7}},
  };
  for (const Case& c2 : cases) {
    SCOPED_TRACE(c2.name);
    Mesh next;
    Matrix y;
    ASSERT_EQ(redistributeMesh(mesh, c, c2.residuals, tol, 100, true, next, y),
              MeshChange::kNewMesh);
    ASSERT_EQ(next.x.size(), c2.x.size());
    for (std::size_t k = 0; k < next.x.size(); ++k) {
      EXPECT_NEAR(next.x[k], c2.x[k], 1e-15);
      EXPECT_EQ(next.jump[k], next.x[k] == 5 ? 1 : 0);
      EXPECT_NEAR(y(0, Eigen::Index(k)), next.x[k], 1e-14);  // the cubic's value
      EXPECT_EQ(y(1, Eigen::Index(k)), 1);
    }
    // Without merging (an unsettled iterate) only the divisions.
    ASSERT_EQ(redistributeMesh(mesh, c, c2.residuals, tol, 100, false, next, y),
              MeshChange::kNewMesh);
    std::size_t divisions = 0;
    for (const double r : c2.residuals) divisions += r > 0.1 ? 2 : (r > tol ? 1 : 0);
    EXPECT_EQ(next.x.size(), mesh.x.size() + divisions);
    // One point fewer than the new mesh needs: refused, unless the mesh shrinks.
    EXPECT_EQ(redistributeMesh(mesh, c, c2.residuals, tol, c2.x.size() - 1, true, next, y),
              c2.x.size() < mesh.points() ? MeshChange::kNewMesh : MeshChange::kTooManyPoints);
  }
  // Above nMax (a long seed) a mesh that shrinks is allowed, one that does not is refused.
  {
    Mesh next;
    Matrix y;
    EXPECT_EQ(redistributeMesh(mesh, c, {0.05, q, q, q, q, q, q}, tol, 3, true, next, y),
              MeshChange::kNewMesh);
    EXPECT_EQ(next.x.size(), 6U);
    EXPECT_EQ(redistributeMesh(mesh, c, {0.05, q, q, q, q, q, q}, tol, 3, false, next, y),
              MeshChange::kTooManyPoints);
  }
  // An interval too short to divide that fails.
  Mesh tiny{{0, 1, 1 + 1e-14, 2}, {0, 0, 0, 0}};
  Collocation t;
  t.y = Matrix::Zero(2, 4);
  t.right = t.left = Matrix::Zero(2, 4);
  Mesh next;
  Matrix y;
  EXPECT_EQ(redistributeMesh(tiny, t, {q, 0.01, q}, tol, 100, true, next, y),
            MeshChange::kTooShort);
  EXPECT_EQ(redistributeMesh(tiny, t, {0.01, q, q}, tol, 100, true, next, y), MeshChange::kNewMesh);
}

}  // namespace
}  // namespace zelquin::bvp
