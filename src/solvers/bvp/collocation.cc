// The collocation equations and their Newton matrix.
#include "solvers/bvp/collocation.h"

#include <cmath>
#include <limits>

namespace zelquin::bvp {

// Evaluates the collocation equations on a mesh and factors their Newton matrix. evaluate turns
// the node values and parameters into slopes, midpoint values and residuals; newtonRightHandSide
// negates the residuals, and factorNewtonMatrix differentiates them at the stored slopes and
// midpoints, passing its blocks to the LU interval by interval. evaluate must therefore run first,
// and again after y, p or the mesh changes. A jump node has two slopes, the left one taken at the
// time leftTime gives.
double leftTime(const Mesh& mesh, std::size_t k) {
  const double x = mesh.x[k];
  return mesh.jump[k] ? std::nextafter(x, -std::numeric_limits<double>::infinity()) : x;
}

// Six matrices of n rows grow with the mesh: y, right, left, midY, midF and phi. For n = 3 that is
// 18 doubles, 144 bytes.
std::size_t collocationBytesPerPoint(Eigen::Index n) { return std::size_t(6 * n) * sizeof(double); }

bool evaluate(BvpProblem& problem, const Mesh& mesh, Collocation& c) {
  const Eigen::Index n = problem.n();
  const auto points = Eigen::Index(mesh.points());
  const Eigen::Index N = points - 1;
  c.right.resize(n, points);
  // resize does not clear, so columns without a jump hold arbitrary values; slopeInto avoids
  // reading them.
  c.left.resize(n, points);
  c.midY.resize(n, N);
  c.midF.resize(n, N);
  c.phi.resize(n, N);
  Vector y(n), fy(n);
  for (Eigen::Index k = 0; k < points; ++k) {
    y = c.y.col(k);
    problem.f(mesh.x[std::size_t(k)], y, c.p, fy);
    c.right.col(k) = fy;
    if (mesh.jump[std::size_t(k)]) {
      problem.f(leftTime(mesh, std::size_t(k)), y, c.p, fy);
      c.left.col(k) = fy;
    }
  }
  for (Eigen::Index i = 0; i < N; ++i) {
    const double h = mesh.x[std::size_t(i + 1)] - mesh.x[std::size_t(i)];
    const auto fi = c.slopeOutOf(std::size_t(i));
    const auto fj = c.slopeInto(mesh, std::size_t(i));
    // For y = x^2 on [0, 1] the slopes are 0 and 2, giving 0.5 - 2/8 = 0.25, the exact midpoint
    // value.
    y = 0.5 * (c.y.col(i) + c.y.col(i + 1)) - (h / 8) * (fj - fi);
    c.midY.col(i) = y;
    problem.f(mesh.x[std::size_t(i)] + h / 2, y, c.p, fy);
    c.midF.col(i) = fy;
    c.phi.col(i) = c.y.col(i + 1) - c.y.col(i) - (h / 6) * (fi + 4 * fy + fj);
  }
  const Vector ya = c.y.col(0);
  const Vector yb = c.y.col(N);
  problem.bc(ya, yb, c.p, c.g);
  // A slope that is not finite carries over into phi of the interval using it, so the slopes need
  // no test of their own.
  return c.phi.allFinite() && c.g.allFinite();
}

void newtonRightHandSide(const Collocation& c, Matrix& rhs) {
  Vector rhsP;
  newtonRightHandSide(c, rhs, rhsP);
}

void newtonRightHandSide(const Collocation& c, Matrix& rhs, Vector& rhsP) {
  const Eigen::Index n = c.phi.rows();
  rhs.resize(n, c.phi.cols() + 1);
  // With n = 2 and k = 1, g has three values: two go here and the last to rhsP.
  rhs.col(0) = -c.g.head(n);
  rhs.rightCols(c.phi.cols()) = -c.phi;
  rhsP = -c.g.tail(c.g.size() - n);
}

Factorisation factorNewtonMatrix(BvpProblem& problem, const Mesh& mesh, const Collocation& c,
                                 BlockBidiagonalLu& lu) {
  const Eigen::Index n = problem.n();
  const Eigen::Index k = problem.k();
  const std::size_t N = mesh.intervals();
  const Matrix I = Matrix::Identity(n, n);
  Matrix Ba, Bb, Bp;
  {
    const Vector ya = c.y.col(0);
    const Vector yb = c.y.col(Eigen::Index(N));
    problem.bcJacobian(ya, yb, c.p, c.g, Ba, Bb, Bp);
  }
  if (!Ba.allFinite() || !Bb.allFinite() || !Bp.allFinite()) return Factorisation::kNotFinite;
  lu.begin(n, N, Ba, Bb, Bp);
  Matrix Jout(n, n), Jin(n, n), Jmid(n, n), L(n, n), R(n, n);
  // df/dp likewise, and the parameters' block of each interval:
  //   P_i = -(h/6) (Fp_i + 4 Fp_mid + Fp_{i+1}) + (h^2/12) J_mid (Fp_{i+1} - Fp_i),
  // the midpoint value moving with p through the slopes at the ends.
  Matrix Fout(n, k), Fin(n, k), Fmid(n, k), P(n, k);
  Vector y(n), fy(n);
  // The Jacobian at node 0 from the right; then, interval by interval, at the midpoint and
  // at the far node from the left (and from the right for the next interval, when the node
  // is a jump; otherwise the same).
  y = c.y.col(0);
  fy = c.right.col(0);
  problem.jacobian(mesh.x[0], y, c.p, fy, Jout, Fout);
  for (std::size_t i = 0; i < N; ++i) {
    const auto e = Eigen::Index(i);
    const double h = mesh.x[i + 1] - mesh.x[i];
    y = c.midY.col(e);
    fy = c.midF.col(e);
    problem.jacobian(mesh.x[i] + h / 2, y, c.p, fy, Jmid, Fmid);
    y = c.y.col(e + 1);
    fy = c.slopeInto(mesh, i);
    problem.jacobian(leftTime(mesh, i + 1), y, c.p, fy, Jin, Fin);
    // The midpoint value itself moves with y_i by I/2 + (h/8) Jout, which gives the h^2 term. For
    // scalar Jacobians of 1 and h = 0.6, L = -1.33 and R = 0.73.
    L.noalias() = -I - (h / 6) * (Jout + 2 * Jmid) - (h * h / 12) * (Jmid * Jout);
    R.noalias() = I - (h / 6) * (Jin + 2 * Jmid) + (h * h / 12) * (Jmid * Jin);
    if (!L.allFinite() || !R.allFinite()) return Factorisation::kNotFinite;
    if (k > 0) {
      P.noalias() = -(h / 6) * (Fout + 4 * Fmid + Fin) + (h * h / 12) * (Jmid * (Fin - Fout));
      if (!P.allFinite()) return Factorisation::kNotFinite;
    }
    if (!lu.addInterval(L, R, P)) return Factorisation::kSingular;
    if (i + 1 == N) break;
    if (mesh.jump[i + 1]) {
      fy = c.right.col(e + 1);
      problem.jacobian(mesh.x[i + 1], y, c.p, fy, Jout, Fout);
    } else {
      // Without a jump both sides share one Jacobian, so N intervals need 2N + 1 evaluations; an
      // interior jump adds one.
      Jout = Jin;
      Fout = Fin;
    }
  }
  return lu.finish() ? Factorisation::kDone : Factorisation::kSingular;
}

}  // namespace zelquin::bvp
