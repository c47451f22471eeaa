// The structured elimination of the collocation equations' Newton matrix.
#include "solvers/bvp/block_bidiagonal_lu.h"

#include <Eigen/LU>
#include <algorithm>
#include <cmath>
#include <limits>

namespace zelquin::bvp {

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();

// Per row of [A B C], the power of 2 nearest to 1 / its largest entry (1 for a zero row,
// which the elimination then finds singular): scaling by it is exact.
Vector rowScales(const Matrix& A, const Matrix& B, const Matrix& C) {
  Vector scales(A.rows());
  for (Eigen::Index i = 0; i < A.rows(); ++i) {
    double largest = std::max(A.row(i).cwiseAbs().maxCoeff(), B.row(i).cwiseAbs().maxCoeff());
    if (C.cols() > 0) largest = std::max(largest, C.row(i).cwiseAbs().maxCoeff());
    scales[i] =
        largest > 0 && std::isfinite(largest) ? std::exp2(-std::round(std::log2(largest))) : 1.0;
  }
  return scales;
}

}  // namespace

std::size_t BlockBidiagonalLu::bytesPerInterval(Eigen::Index n, Eigen::Index k) {
  const Eigen::Index m = n + k;
  return std::size_t((m + n) * n + n * n + n * m + n) * sizeof(double) +
         std::size_t(n) * sizeof(Eigen::Index) + sizeof(Panel);
}

void BlockBidiagonalLu::begin(Eigen::Index n, std::size_t intervals, const Matrix& Ba,
                              const Matrix& Bb) {
  begin(n, intervals, Ba, Bb, Matrix(Ba.rows(), 0));
}

void BlockBidiagonalLu::begin(Eigen::Index n, std::size_t intervals, const Matrix& Ba,
                              const Matrix& Bb, const Matrix& Bp) {
  n_ = n;
  k_ = Bp.cols();
  intervals_ = intervals;
  added_ = 0;
  panels_.resize(intervals);
  boundaryScales_ = rowScales(Ba, Bb, Bp);
  carryCurrent_ = boundaryScales_.asDiagonal() * Ba;
  carryLast_.resize(n + k_, n + k_);
  carryLast_.leftCols(n) = boundaryScales_.asDiagonal() * Bb;
  carryLast_.rightCols(k_) = boundaryScales_.asDiagonal() * Bp;
  work_.resize(2 * n + k_, 3 * n + k_);
}

bool BlockBidiagonalLu::addInterval(const Matrix& L, const Matrix& R) {
  return addInterval(L, R, Matrix(L.rows(), 0));
}

bool BlockBidiagonalLu::addInterval(const Matrix& L, const Matrix& R, const Matrix& P) {
  const Eigen::Index n = n_;
  const Eigen::Index k = k_;
  const Eigen::Index m = n + k;
  const Eigen::Index rows = m + n;
  const Eigen::Index cols = 3 * n + k;
  const bool lastInterval = added_ + 1 == intervals_;
  // Columns: [node j | node j + 1 | corner], the corner being the last node and the
  // parameters. For the last interval node j + 1 is the last node, so its group and the
  // corner are one: [node j | corner | unused].
  Panel& panel = panels_[added_];
  // Each row of the interval scaled so that its largest entry is near 1: the pivots are then
  // chosen, and judged, on rows of like size whatever the sizes of the model's terms.
  panel.rowScales = rowScales(L, R, P);
  const auto scaled = [&panel](const Matrix& B) { return panel.rowScales.asDiagonal() * B; };
  work_.topLeftCorner(m, n) = carryCurrent_;
  work_.bottomLeftCorner(n, n) = scaled(L);
  if (lastInterval) {
    work_.block(0, n, m, m) = carryLast_;
    work_.block(m, n, n, n) = scaled(R);
    work_.block(m, 2 * n, n, k) = scaled(P);
    work_.rightCols(n).setZero();
  } else {
    work_.block(0, n, m, n).setZero();
    work_.block(m, n, n, n) = scaled(R);
    work_.block(0, 2 * n, m, m) = carryLast_;
    work_.block(m, 2 * n, n, n).setZero();
    work_.block(m, 3 * n, n, k) = scaled(P);
  }
  panel.swaps.resize(std::size_t(n));
  // Each column's size before elimination is the scale its pivot is measured against: a
  // pivot lost to cancellation (an exact zero in exact arithmetic) means a singular matrix.
  const Eigen::RowVectorXd scales = work_.leftCols(n).cwiseAbs().colwise().maxCoeff();
  for (Eigen::Index c = 0; c < n; ++c) {
    Eigen::Index pivot = c;
    const double size = work_.col(c).segment(c, rows - c).cwiseAbs().maxCoeff(&pivot);
    pivot += c;
    if (!std::isfinite(size) || !(size > 4 * double(n) * kEps * scales[c])) return false;
    panel.swaps[std::size_t(c)] = pivot;
    if (pivot != c) work_.row(c).swap(work_.row(pivot));
    const Eigen::Index below = rows - c - 1;
    work_.col(c).tail(below) /= work_(c, c);
    work_.bottomRightCorner(below, cols - c - 1).noalias() -=
        work_.col(c).tail(below) * work_.row(c).tail(cols - c - 1);
  }
  panel.lu = work_.leftCols(n);
  if (lastInterval) {
    panel.next.resize(0, 0);
    panel.last = work_.block(0, n, n, m);
    carryCurrent_ = work_.block(n, n, m, m);
  } else {
    panel.next = work_.block(0, n, n, n);
    panel.last = work_.block(0, 2 * n, n, m);
    carryCurrent_ = work_.block(n, n, m, n);
    carryLast_ = work_.block(n, 2 * n, m, m);
  }
  ++added_;
  return true;
}

bool BlockBidiagonalLu::finish() {
  // The rows left over hold only the corner's unknowns (carryCurrent_: the last node's
  // group and the corner were one in the last panel).
  const Matrix& C = carryCurrent_;
  const double scale = C.cwiseAbs().maxCoeff();
  if (!C.allFinite() || !(scale > 0)) return false;
  final_.compute(C);
  const double tiny = 4 * double(n_ + k_) * kEps * scale;
  return (final_.matrixLU().diagonal().cwiseAbs().array() > tiny).all();
}

void BlockBidiagonalLu::solve(Matrix& b) const {
  Vector none;
  solve(b, none);
}

void BlockBidiagonalLu::solve(Matrix& b, Vector& p) const {
  const Eigen::Index n = n_;
  const Eigen::Index m = n + k_;
  const Eigen::Index rows = m + n;
  const auto N = Eigen::Index(intervals_);
  Vector carry(m);
  carry.head(n) = b.col(0);
  carry.tail(k_) = p;
  carry = boundaryScales_.cwiseProduct(carry);
  Vector panelRhs(rows);
  // Forward: the same swaps and multipliers as the factorisation; the top rows' results
  // are kept in column j of b, the bottom rows go on.
  for (Eigen::Index j = 0; j < N; ++j) {
    const Panel& panel = panels_[std::size_t(j)];
    panelRhs.head(m) = carry;
    panelRhs.tail(n) = panel.rowScales.cwiseProduct(b.col(j + 1));
    // Whole rows were swapped, multipliers included: all swaps first, then the unit lower
    // trapezoid.
    for (Eigen::Index c = 0; c < n; ++c) {
      const Eigen::Index pivot = panel.swaps[std::size_t(c)];
      if (pivot != c) std::swap(panelRhs[c], panelRhs[pivot]);
    }
    for (Eigen::Index c = 0; c < n; ++c) {
      panelRhs.tail(rows - c - 1) -= panel.lu.col(c).tail(rows - c - 1) * panelRhs[c];
    }
    b.col(j) = panelRhs.head(n);
    carry = panelRhs.tail(m);
  }
  const Vector corner = final_.solve(carry);
  b.col(N) = corner.head(n);
  p = corner.tail(k_);
  // Backward: node j from node j + 1 and the corner.
  Vector rhs(n);
  for (Eigen::Index j = N - 1; j >= 0; --j) {
    const Panel& panel = panels_[std::size_t(j)];
    rhs = b.col(j);
    if (j + 1 < N) rhs.noalias() -= panel.next * b.col(j + 1);
    rhs.noalias() -= panel.last * corner;
    panel.lu.topRows(n).triangularView<Eigen::Upper>().solveInPlace(rhs);
    b.col(j) = rhs;
  }
}

}  // namespace zelquin::bvp
