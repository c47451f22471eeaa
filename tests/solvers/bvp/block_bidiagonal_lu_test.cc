// The structured elimination of the collocation equations' Newton matrix against a dense
// solve of the same matrix, and its verdict on singular matrices.
#include "solvers/bvp/block_bidiagonal_lu.h"

#include <gtest/gtest.h>

#include <Eigen/LU>
#include <random>
#include <vector>

namespace zelquin::bvp {
namespace {

struct Blocks {
  Matrix Ba, Bb;
  std::vector<Matrix> L, R;
};

Blocks randomBlocks(Eigen::Index n, std::size_t N, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  const auto random = [&] {
    Matrix M(n, n);
    for (Eigen::Index i = 0; i < n; ++i) {
      for (Eigen::Index j = 0; j < n; ++j) M(i, j) = u(gen);
    }
    return M;
  };
  Blocks b{random(), random(), {}, {}};
  for (std::size_t i = 0; i < N; ++i) {
    b.L.push_back(random());
    b.R.push_back(random());
  }
  return b;
}

Matrix dense(const Blocks& b) {
  const Eigen::Index n = b.Ba.rows();
  const auto N = Eigen::Index(b.L.size());
  Matrix M = Matrix::Zero(n * (N + 1), n * (N + 1));
  M.block(0, 0, n, n) = b.Ba;
  M.block(0, n * N, n, n) += b.Bb;
  for (Eigen::Index i = 0; i < N; ++i) {
    M.block(n * (i + 1), n * i, n, n) = b.L[std::size_t(i)];
    M.block(n * (i + 1), n * (i + 1), n, n) += b.R[std::size_t(i)];
  }
  return M;
}

bool factor(BlockBidiagonalLu& lu, const Blocks& b) {
  lu.begin(b.Ba.rows(), b.L.size(), b.Ba, b.Bb);
  for (std::size_t i = 0; i < b.L.size(); ++i) {
    if (!lu.addInterval(b.L[i], b.R[i])) return false;
  }
  return lu.finish();
}

TEST(BlockBidiagonalLuTest, AgreesWithADenseSolve) {
  struct Case {
    Eigen::Index n;
    std::size_t intervals;
  };
  // One interval (the corner falls on node 1), scalar and system sizes, long meshes.
  for (const Case c : {Case{1, 1}, Case{3, 1}, Case{2, 2}, Case{1, 40}, Case{3, 25}, Case{9, 60}}) {
    SCOPED_TRACE(::testing::Message() << "n = " << c.n << ", N = " << c.intervals);
    const Blocks blocks =
        randomBlocks(c.n, c.intervals, unsigned(c.n) * 100U + unsigned(c.intervals));
    const Matrix M = dense(blocks);
    Vector rhs = Vector::LinSpaced(M.rows(), -1, 2);
    const Vector expected = M.partialPivLu().solve(rhs);
    BlockBidiagonalLu lu;
    ASSERT_TRUE(factor(lu, blocks));
    Matrix b = Eigen::Map<Matrix>(rhs.data(), c.n, Eigen::Index(c.intervals) + 1);
    lu.solve(b);
    const Vector got = Eigen::Map<Vector>(b.data(), b.size());
    // Relative to the size of the solution: random matrices are moderately conditioned.
    EXPECT_LT((got - expected).norm(), 1e-11 * expected.norm());
    EXPECT_LT((M * got - rhs).norm(), 1e-12 * (M.norm() * got.norm()));
  }
}

TEST(BlockBidiagonalLuTest, PivotsAcrossThePanelWhereTheDiagonalIsZero) {
  // L blocks of zeros except below: without row swaps between the carried rows and the
  // interval's rows, the elimination would divide by zero.
  Blocks b = randomBlocks(2, 5, 7);
  b.Ba.setZero();
  b.Ba(1, 0) = 1;
  b.Ba(0, 1) = 1;
  for (Matrix& L : b.L) L(0, 0) = 0;
  const Matrix M = dense(b);
  Vector rhs = Vector::Ones(M.rows());
  const Vector expected = M.partialPivLu().solve(rhs);
  BlockBidiagonalLu lu;
  ASSERT_TRUE(factor(lu, b));
  Matrix x = Eigen::Map<Matrix>(rhs.data(), 2, 6);
  lu.solve(x);
  EXPECT_LT((Eigen::Map<Vector>(x.data(), x.size()) - expected).norm(), 1e-11 * expected.norm());
}

TEST(BlockBidiagonalLuTest, RowsOfVeryDifferentSizesSolveAsTheirScaledCopies) {
  // Rows multiplied by 1e20 and 1e-20 (a model term far larger than the rest, a condition
  // written in other units) leave the solution as it was; judged on the raw sizes the small
  // pivots would look singular next to the large rows.
  const Blocks base = randomBlocks(3, 8, 11);
  const Matrix M0 = dense(base);
  Vector rhs0 = Vector::LinSpaced(M0.rows(), 1, -1);
  const Vector expected = M0.partialPivLu().solve(rhs0);
  Blocks scaled = base;
  Vector rhs = rhs0;
  const auto scaleRow = [&](std::size_t interval, Eigen::Index row, double factor) {
    scaled.L[interval].row(row) *= factor;
    scaled.R[interval].row(row) *= factor;
    rhs[3 * Eigen::Index(interval + 1) + row] *= factor;
  };
  scaleRow(2, 0, 1e20);
  scaleRow(2, 2, 1e20);
  scaleRow(5, 1, 1e-20);
  scaled.Ba.row(1) *= 1e15;
  scaled.Bb.row(1) *= 1e15;
  rhs[1] *= 1e15;
  BlockBidiagonalLu lu;
  ASSERT_TRUE(factor(lu, scaled));
  Matrix x = Eigen::Map<Matrix>(rhs.data(), 3, 9);
  lu.solve(x);
  EXPECT_LT((Eigen::Map<Vector>(x.data(), x.size()) - expected).norm(), 1e-11 * expected.norm());
}

TEST(BlockBidiagonalLuTest, RefusesSingularMatrices) {
  // y' = 0 with y(a) = y(b): every constant solves it. L = -I, R = I, Ba = I, Bb = -I.
  const Eigen::Index n = 2;
  const Matrix I = Matrix::Identity(n, n);
  Blocks periodic{I, -I, std::vector<Matrix>(6, -I), std::vector<Matrix>(6, I)};
  BlockBidiagonalLu lu;
  EXPECT_FALSE(factor(lu, periodic));
  // A zero column of one interval's blocks.
  Blocks zeroColumn = randomBlocks(3, 4, 3);
  zeroColumn.L[2].col(1).setZero();
  zeroColumn.R[1].col(1).setZero();
  EXPECT_FALSE(factor(lu, zeroColumn));
  // The same shapes, regular: accepted.
  periodic.Bb = -2 * I;
  EXPECT_TRUE(factor(lu, periodic));
}

}  // namespace
}  // namespace zelquin::bvp
