// bvp4c with unknown parameters: the elimination that carries the parameters' columns
// against a dense solve, the parameters' blocks of the Newton matrix against differences of
// the equations, and an eigenvalue problem with a published answer.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "solvers/bvp/block_bidiagonal_lu.h"
#include "solvers/bvp/bvp_problem.h"
#include "solvers/bvp/collocation.h"
#include "solvers/bvp_solver.h"

namespace zelquin::bvp {
namespace {

constexpr double kPi = std::numbers::pi;

// Mathieu's equation y'' + (lambda - 2q cos 2x) y = 0, q = 5, on [0, pi] with y'(0) = y'(pi) = 0
// and y(0) = 1: two components, one parameter (lambda), three conditions.
constexpr double kQ = 5;
const ParametricRightHandSide kMathieu = [](double x, const Vector& y, const Vector& p,
                                            Vector& dydx) {
  dydx.resize(2);
  dydx << y[1], -(p[0] - 2 * kQ * std::cos(2 * x)) * y[0];
};
const ParametricJacobian kMathieuJacobian = [](double x, const Vector& y, const Vector& p,
                                               Matrix& dfdy, Matrix& dfdp) {
  dfdy.resize(2, 2);
  dfdy << 0, 1, -(p[0] - 2 * kQ * std::cos(2 * x)), 0;
  dfdp.resize(2, 1);
  dfdp << 0, -y[0];
};
const ParametricBoundaryConditions kMathieuEnds = [](const Vector& ya, const Vector& yb,
                                                     const Vector& /*p*/, Vector& g) {
  g.resize(3);
  g << ya[1], yb[1], ya[0] - 1;
};

// The guess y = cos 4x, lambda = 15 on `points` equally spaced nodes.
BvpGuess mathieuGuess(std::size_t points) {
  BvpGuess guess;
  guess.y.resize(2, Eigen::Index(points));
  for (std::size_t k = 0; k < points; ++k) {
    const double x = kPi * double(k) / double(points - 1);
    guess.x.push_back(x);
    guess.y.col(Eigen::Index(k)) << std::cos(4 * x), -4 * std::sin(4 * x);
  }
  guess.p = Vector::Constant(1, 15);
  return guess;
}

// tests/fixtures/make_mathieu_reference.py: a_4(5) by SciPy's tabulating routine and by
// shooting, and y(pi/2) of its eigenfunction.
std::map<std::string, double> mathieuReference() {
  std::ifstream in(std::string(ZELQUIN_SOURCE_DIR) + "/tests/fixtures/bvp_reference_mathieu.txt");
  std::map<std::string, double> values;
  for (std::string key; in >> key;) {
    if (key[0] == '#') {
      std::getline(in, key);
      continue;
    }
    in >> values[key];
  }
  return values;
}

// The cubic Hermite interpolant of a solution's first component at x.
double firstComponentAt(const BvpSolution& s, double x) {
  std::size_t i = 0;
  while (i + 2 < s.x.size() && x > s.x[i + 1]) ++i;
  const double h = s.x[i + 1] - s.x[i];
  const double t = (x - s.x[i]) / h;
  const auto e = Eigen::Index(i);
  return (2 * t * t * t - 3 * t * t + 1) * s.y(0, e) +
         h * (t * t * t - 2 * t * t + t) * s.yp(0, e) +
         (3 * t * t - 2 * t * t * t) * s.y(0, e + 1) + h * (t * t * t - t * t) * s.yp(0, e + 1);
}

TEST(Bvp4cParametersTest, MathieuEigenvalueFollowsTheTolerance) {
  const std::map<std::string, double> reference = mathieuReference();
  ASSERT_EQ(reference.count("lambda"), 1U);
  const double lambda = reference.at("lambda");
  const double middle = reference.at("y_at_half_pi");
  for (const bool analytic : {true, false}) {
    double previous = 1;
    for (const double tol : {1e-3, 1e-5, 1e-7}) {
      SCOPED_TRACE(::testing::Message()
                   << (analytic ? "analytic" : "differenced") << " Jacobian, RelTol " << tol);
      BvpOptions options;
      options.relTol = tol;
      options.absTol = tol;
      if (analytic) options.parametricJacobian = kMathieuJacobian;
      WarningRecord warnings;
      const BvpSolution s =
          bvp4cWithParameters(kMathieu, kMathieuEnds, mathieuGuess(10), options, warnings);
      ASSERT_EQ(warnings.identifier, "") << warnings.message;
      ASSERT_EQ(s.p.size(), 1);
      const double error = std::max(std::abs(s.p[0] - lambda) / lambda,
                                    std::abs(firstComponentAt(s, kPi / 2) - middle));
      // The residual bounds the error through the problem's conditioning (the eigenvalue
      // is of size 17 and y swings between -1 and 1): within an order of the tolerance,
      // and falling with it.
      EXPECT_LT(error, 10 * tol);
      std::printf("%s RelTol %g: %zu points, lambda %.10f, error %.2e\n",
                  analytic ? "analytic" : "differenced", tol, s.x.size(), s.p[0], error);
      EXPECT_LT(error, previous);
      previous = error;
      EXPECT_NEAR(s.y(0, 0), 1, 10 * tol);
      EXPECT_NEAR(s.y(1, 0), 0, 1e-12);
      EXPECT_NEAR(s.y(1, s.y.cols() - 1), 0, 1e-12);
    }
  }
}

TEST(Bvp4cParametersTest, NewtonMatrixIsTheDerivativeOfTheEquationsInTheParametersToo) {
  // Solving M d = (F(Y + e v, p + e u) - F(Y - e v, p - e u)) / (2 e) must give (v, u) back,
  // on a non-uniform mesh with a jump node, so that every block takes part.
  for (const bool analytic : {true, false}) {
    SCOPED_TRACE(analytic ? "analytic Jacobian" : "differenced Jacobian");
    BvpOptions options;
    if (analytic) options.parametricJacobian = kMathieuJacobian;
    BvpStats stats;
    BvpProblem problem(kMathieu, kMathieuEnds, options, 2, 1, stats);
    Mesh mesh{{0, 0.3, 0.9, 1.4, 2.2, kPi}, {0, 0, 1, 0, 0, 0}};
    Collocation c, plus, minus;
    c.y.resize(2, 6);
    c.y << 1, 0.6, -0.8, -0.2, 0.5, 0.9, 0, -1.5, -2.5, 1.0, 2.2, 0.1;
    c.p = Vector::Constant(1, 16.5);
    ASSERT_TRUE(evaluate(problem, mesh, c));
    BlockBidiagonalLu lu;
    ASSERT_EQ(factorNewtonMatrix(problem, mesh, c, lu), Factorisation::kDone);
    Matrix v(2, 6);
    v << 0.3, -0.2, 0.5, 0.1, -0.4, 0.7, 0.9, 0.2, -0.6, 0.3, 0.8, -0.5;
    const Vector u = Vector::Constant(1, 0.7);
    const double e = 1e-6;
    plus.y = c.y + e * v;
    plus.p = c.p + e * u;
    minus.y = c.y - e * v;
    minus.p = c.p - e * u;
    ASSERT_TRUE(evaluate(problem, mesh, plus));
    ASSERT_TRUE(evaluate(problem, mesh, minus));
    Matrix rhsPlus, rhsMinus;
    Vector pPlus, pMinus;
    newtonRightHandSide(plus, rhsPlus, pPlus);
    newtonRightHandSide(minus, rhsMinus, pMinus);
    Matrix d = (rhsMinus - rhsPlus) / (2 * e);
    Vector dp = (pMinus - pPlus) / (2 * e);
    lu.solve(d, dp);
    EXPECT_LT((d - v).cwiseAbs().maxCoeff(), 1e-6);
    EXPECT_NEAR(dp[0], u[0], 1e-6);
  }
}

struct Blocks {
  Matrix Ba, Bb, Bp;
  std::vector<Matrix> L, R, P;
};

Blocks randomBlocks(Eigen::Index n, Eigen::Index k, std::size_t N, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  const auto random = [&](Eigen::Index rows, Eigen::Index cols) {
    Matrix M(rows, cols);
    for (Eigen::Index i = 0; i < rows; ++i) {
      for (Eigen::Index j = 0; j < cols; ++j) M(i, j) = u(gen);
    }
    return M;
  };
  Blocks b{random(n + k, n), random(n + k, n), random(n + k, k), {}, {}, {}};
  for (std::size_t i = 0; i < N; ++i) {
    b.L.push_back(random(n, n));
    b.R.push_back(random(n, n));
    b.P.push_back(random(n, k));
  }
  return b;
}

// The whole matrix: unknowns node by node, then the parameters; rows the boundary
// conditions, then interval by interval.
Matrix dense(const Blocks& b) {
  const Eigen::Index n = b.Ba.cols();
  const Eigen::Index k = b.Bp.cols();
  const auto N = Eigen::Index(b.L.size());
  const Eigen::Index size = n * (N + 1) + k;
  Matrix M = Matrix::Zero(size, size);
  M.block(0, 0, n + k, n) = b.Ba;
  M.block(0, n * N, n + k, n) += b.Bb;
  M.block(0, n * (N + 1), n + k, k) = b.Bp;
  for (Eigen::Index i = 0; i < N; ++i) {
    const Eigen::Index row = n + k + n * i;
    M.block(row, n * i, n, n) = b.L[std::size_t(i)];
    M.block(row, n * (i + 1), n, n) += b.R[std::size_t(i)];
    M.block(row, n * (N + 1), n, k) = b.P[std::size_t(i)];
  }
  return M;
}

TEST(Bvp4cParametersTest, EliminationWithParameterColumnsAgreesWithADenseSolve) {
  struct Case {
    Eigen::Index n, k;
    std::size_t intervals;
  };
  // One interval (the parameters meet the last node in the first panel), a scalar problem,
  // several parameters, long meshes.
  for (const Case c : {Case{1, 1, 1}, Case{2, 1, 1}, Case{3, 2, 2}, Case{1, 1, 40}, Case{2, 3, 17},
                       Case{9, 1, 60}}) {
    SCOPED_TRACE(::testing::Message()
                 << "n = " << c.n << ", k = " << c.k << ", N = " << c.intervals);
    const Blocks blocks = randomBlocks(c.n, c.k, c.intervals,
                                       unsigned(c.n * 1000 + c.k * 100) + unsigned(c.intervals));
    const Matrix M = dense(blocks);
    const Vector rhs = Vector::LinSpaced(M.rows(), -1, 2);
    const Vector expected = M.partialPivLu().solve(rhs);
    BlockBidiagonalLu lu;
    lu.begin(c.n, c.intervals, blocks.Ba, blocks.Bb, blocks.Bp);
    for (std::size_t i = 0; i < c.intervals; ++i) {
      ASSERT_TRUE(lu.addInterval(blocks.L[i], blocks.R[i], blocks.P[i]));
    }
    ASSERT_TRUE(lu.finish());
    // The right-hand side in the solver's layout: the first n boundary rows in column 0,
    // interval j in column j + 1, the last k boundary rows apart.
    const auto N = Eigen::Index(c.intervals);
    Matrix b(c.n, N + 1);
    b.col(0) = rhs.head(c.n);
    Vector p = rhs.segment(c.n, c.k);
    for (Eigen::Index j = 0; j < N; ++j) b.col(j + 1) = rhs.segment(c.n + c.k + c.n * j, c.n);
    lu.solve(b, p);
    Vector got(M.rows());
    got.head(c.n * (N + 1)) = Eigen::Map<const Vector>(b.data(), b.size());
    got.tail(c.k) = p;
    // Relative to the size of the solution: random matrices are moderately conditioned.
    EXPECT_LT((got - expected).norm(), 1e-11 * expected.norm());
  }
}

}  // namespace
}  // namespace zelquin::bvp
