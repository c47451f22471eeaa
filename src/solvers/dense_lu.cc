// Dense LU with partial pivoting, of the equilibrated matrix.
#include "solvers/dense_lu.h"

#include <cmath>
#include <limits>

namespace zelquin::ode {

namespace {

// The power of 2 nearest to 1 / largest, so that scaling by it is exact.
double inversePowerOfTwo(double largest) { return std::exp2(-std::round(std::log2(largest))); }

}  // namespace

bool DenseLu::factor(const Matrix& M) {
  if (!M.allFinite()) return false;
  const Eigen::Index n = M.rows();
  // Rows by their largest entry, then columns by theirs. Without it a graded matrix such
  // as [1 0; -a 1] with a = 1e10, whose solution is plain, would be refused: partial
  // pivoting takes a as the pivot and leaves 1/a, below n eps a.
  rowScale_.resize(n);
  colScale_.resize(n);
  scaled_ = M;
  for (Eigen::Index i = 0; i < n; ++i) {
    const double largest = scaled_.row(i).cwiseAbs().maxCoeff();
    if (!(largest > 0)) return false;
    rowScale_[i] = inversePowerOfTwo(largest);
    scaled_.row(i) *= rowScale_[i];
  }
  for (Eigen::Index j = 0; j < n; ++j) {
    const double largest = scaled_.col(j).cwiseAbs().maxCoeff();
    if (!(largest > 0)) return false;
    colScale_[j] = inversePowerOfTwo(largest);
    scaled_.col(j) *= colScale_[j];
  }
  if (!scaled_.allFinite()) return false;
  lu_.compute(scaled_);
  const double tiny =
      double(n) * std::numeric_limits<double>::epsilon() * scaled_.cwiseAbs().maxCoeff();
  return (lu_.matrixLU().diagonal().cwiseAbs().array() > tiny).all();
}

void DenseLu::solve(Vector& b) {
  // With R and C the row and column scales, M = R^-1 S C^-1, so M^-1 b = C S^-1 (R b); with
  // P S = L U, S^-1 = U^-1 L^-1 P. The steps of Eigen's own solve, each into storage kept
  // here: its solve into a new vector, and the row swaps of b in place, would allocate.
  work_ = rowScale_.cwiseProduct(b);
  b = lu_.permutationP() * work_;
  lu_.matrixLU().triangularView<Eigen::UnitLower>().solveInPlace(b);
  lu_.matrixLU().triangularView<Eigen::Upper>().solveInPlace(b);
  b.array() *= colScale_.array();
}

}  // namespace zelquin::ode
