// The structured elimination of the collocation equations' Newton matrix.
#include "solvers/bvp/block_bidiagonal_lu.h"

#include <Eigen/LU>
#include <algorithm>
#include <cmath>
#include <limits>

namespace zelquin::bvp {

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();

// Per row of [A B], the power of 2 nearest to 1 / its largest entry (1 for a zero row, which
// the elimination then finds singular): scaling by it is exact.
Vector rowScales(const Matrix& A, const Matrix& B) {
  Vector scales(A.rows());
  for (Eigen::Index i = 0; i < A.rows(); ++i) {
    const double largest = std::max(A.row(i).cwiseAbs().maxCoeff(), B.row(i).cwiseAbs().maxCoeff());
    scales[i] =
        largest > 0 && std::isfinite(largest) ? std::exp2(-std::round(std::log2(largest))) : 1.0;
  }
  return scales;
}

}  // namespace

std::size_t BlockBidiagonalLu::bytesPerInterval(Eigen::Index n) {
  return std::size_t(4 * n * n + n) * sizeof(double) + std::size_t(n) * sizeof(Eigen::Index) +
         sizeof(Panel);
}

void BlockBidiagonalLu::begin(Eigen::Index n, std::size_t intervals, const Matrix& Ba,
                              const Matrix& Bb) {
  n_ = n;
  intervals_ = intervals;
  added_ = 0;
  panels_.resize(intervals);
  boundaryScales_ = rowScales(Ba, Bb);
  carryCurrent_ = boundaryScales_.asDiagonal() * Ba;
  carryLast_ = boundaryScales_.asDiagonal() * Bb;
  work_.resize(2 * n, 3 * n);
}

bool BlockBidiagonalLu::addInterval(const Matrix& L, const Matrix& R) {
  const Eigen::Index n = n_;
  const bool lastInterval = added_ + 1 == intervals_;
  // Columns: [node j | node j + 1 | last node]. For the last interval node j + 1 is the last
  // node, so its two column groups are one (added).
  Panel& panel = panels_[added_];
  // Each row of the interval scaled so that its largest entry is near 1: the pivots are then
  // chosen, and judged, on rows of like size whatever the sizes of the model's terms.
  panel.rowScales = rowScales(L, R);
  work_.topLeftCorner(n, n) = carryCurrent_;
  work_.bottomLeftCorner(n, n) = panel.rowScales.asDiagonal() * L;
  if (lastInterval) {
    work_.block(0, n, n, n) = carryLast_;
    work_.block(n, n, n, n) = panel.rowScales.asDiagonal() * R;
    work_.rightCols(n).setZero();
  } else {
    work_.block(0, n, n, n).setZero();
    work_.block(n, n, n, n) = panel.rowScales.asDiagonal() * R;
    work_.block(0, 2 * n, n, n) = carryLast_;
    work_.block(n, 2 * n, n, n).setZero();
  }
  panel.swaps.resize(std::size_t(n));
  // Each column's size before elimination is the scale its pivot is measured against: a
  // pivot lost to cancellation (an exact zero in exact arithmetic) means a singular matrix.
  const Eigen::RowVectorXd scales = work_.leftCols(n).cwiseAbs().colwise().maxCoeff();
  for (Eigen::Index k = 0; k < n; ++k) {
    Eigen::Index pivot = k;
    const double size = work_.col(k).segment(k, 2 * n - k).cwiseAbs().maxCoeff(&pivot);
    pivot += k;
    if (!std::isfinite(size) || !(size > 4 * double(n) * kEps * scales[k])) return false;
    panel.swaps[std::size_t(k)] = pivot;
    if (pivot != k) work_.row(k).swap(work_.row(pivot));
    const Eigen::Index below = 2 * n - k - 1;
    work_.col(k).tail(below) /= work_(k, k);
    work_.bottomRightCorner(below, 3 * n - k - 1).noalias() -=
        work_.col(k).tail(below) * work_.row(k).tail(3 * n - k - 1);
  }
  panel.lu = work_.leftCols(n);
  panel.next = work_.block(0, n, n, n);
  panel.last = work_.block(0, 2 * n, n, n);
  carryCurrent_ = work_.block(n, n, n, n);
  carryLast_ = work_.block(n, 2 * n, n, n);
  ++added_;
  return true;
}

bool BlockBidiagonalLu::finish() {
  // The rows left over hold only the last node's unknowns (carryCurrent_: the two groups
  // were added in the last panel).
  const Matrix& C = carryCurrent_;
  const double scale = C.cwiseAbs().maxCoeff();
  if (!C.allFinite() || !(scale > 0)) return false;
  final_.compute(C);
  const double tiny = 4 * double(n_) * kEps * scale;
  return (final_.matrixLU().diagonal().cwiseAbs().array() > tiny).all();
}

void BlockBidiagonalLu::solve(Matrix& b) const {
  const Eigen::Index n = n_;
  const auto N = Eigen::Index(intervals_);
  Vector carry = boundaryScales_.cwiseProduct(b.col(0));
  Vector panelRhs(2 * n);
  // Forward: the same swaps and multipliers as the factorisation; the top rows' results
  // are kept in column j of b, the bottom rows go on.
  for (Eigen::Index j = 0; j < N; ++j) {
    const Panel& panel = panels_[std::size_t(j)];
    panelRhs.head(n) = carry;
    panelRhs.tail(n) = panel.rowScales.cwiseProduct(b.col(j + 1));
    // Whole rows were swapped, multipliers included: all swaps first, then the unit lower
    // trapezoid.
    for (Eigen::Index k = 0; k < n; ++k) {
      const Eigen::Index pivot = panel.swaps[std::size_t(k)];
      if (pivot != k) std::swap(panelRhs[k], panelRhs[pivot]);
    }
    for (Eigen::Index k = 0; k < n; ++k) {
      panelRhs.tail(2 * n - k - 1) -= panel.lu.col(k).tail(2 * n - k - 1) * panelRhs[k];
    }
    b.col(j) = panelRhs.head(n);
    carry = panelRhs.tail(n);
  }
  b.col(N) = final_.solve(carry);
  // Backward: node j from node j + 1 and the last node.
  const Vector last = b.col(N);
  Vector rhs(n);
  for (Eigen::Index j = N - 1; j >= 0; --j) {
    const Panel& panel = panels_[std::size_t(j)];
    rhs = b.col(j);
    rhs.noalias() -= panel.next * b.col(j + 1);
    if (j + 1 < N) rhs.noalias() -= panel.last * last;
    panel.lu.topRows(n).triangularView<Eigen::Upper>().solveInPlace(rhs);
    b.col(j) = rhs;
  }
}

}  // namespace zelquin::bvp
