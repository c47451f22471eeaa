// The Newton matrix of the collocation equations and its factorisation: Gaussian elimination
// with partial pivoting that visits only the rows and columns that can be non-zero.
#pragma once

#include <Eigen/LU>
#include <cstddef>
#include <vector>

#include "platform/types.h"

namespace zelquin::bvp {

// The matrix of N + 1 block rows and columns (blocks n x n), boundary rows first, and with k
// unknown parameters k more columns (P) and k more boundary rows (m = n + k in all):
//
//   [ Ba  0   0  ...  0      Bb      Bp     ]   m rows
//   [ L0  R0  0  ...  0      0       P0     ]   n rows each
//   [ 0   L1  R1 ...  0      0       P1     ]
//   [ 0   0  ... L(N-1)      R(N-1)  P(N-1) ]
//
// Every row is first scaled by a power of 2 that brings its largest entry near 1. Each step
// then eliminates the unknowns of one node from the m + n rows that hold them (the rows
// carried so far and the next interval's), pivoting over all of them, so the result is
// exactly partial pivoting on the whole row-equilibrated matrix. The last node's columns
// and the parameters' travel together as one corner group of n + k columns, the only ones
// that fill in; the m rows left at the end hold only the corner's unknowns. Time and storage
// grow linearly with N.
class BlockBidiagonalLu {
 public:
  // Starts a factorisation of a matrix with `intervals` intervals (N >= 1), n components and
  // no parameters: Ba and Bb are n x n.
  void begin(Eigen::Index n, std::size_t intervals, const Matrix& Ba, const Matrix& Bb);
  // The same with k = Bp.cols() parameters: Ba and Bb are (n + k) x n, Bp (n + k) x k.
  void begin(Eigen::Index n, std::size_t intervals, const Matrix& Ba, const Matrix& Bb,
             const Matrix& Bp);
  // The blocks of interval j, in order j = 0, 1, ..., N - 1 (P is n x k; omitted when k = 0).
  // False if the matrix is singular for our purposes (a pivot no larger than a few eps times
  // its column); then stop.
  bool addInterval(const Matrix& L, const Matrix& R);
  bool addInterval(const Matrix& L, const Matrix& R, const Matrix& P);
  // Factors what is left after the last interval. False if singular.
  bool finish();

  // Solves M x = b in place: column 0 of b holds the first n boundary rows' right-hand side,
  // column j + 1 interval j's, and p the last k boundary rows'; on return column k of b holds
  // the unknowns of node k and p the parameters'. The first form is for k = 0.
  void solve(Matrix& b) const;
  void solve(Matrix& b, Vector& p) const;

  // Bytes of storage per interval (for the caller's memory budget).
  static std::size_t bytesPerInterval(Eigen::Index n, Eigen::Index k = 0);

 private:
  // One eliminated panel of m + n rows: the row swaps, the multipliers below the diagonal
  // and the upper triangle in the columns of node j, then the top rows' coefficients for
  // node j + 1 and for the corner.
  struct Panel {
    Vector rowScales;                 // of the interval's rows, powers of 2
    std::vector<Eigen::Index> swaps;  // at step k, row k was swapped with row swaps[k]
    Matrix lu;                        // (m + n) x n
    Matrix next;                      // n x n, for node j + 1 (unused when j = N - 1)
    Matrix last;                      // n x (n + k), for the corner: the last node, then p
  };

  Eigen::Index n_ = 0;
  Eigen::Index k_ = 0;
  std::size_t intervals_ = 0;
  std::size_t added_ = 0;
  std::vector<Panel> panels_;
  Vector boundaryScales_;  // of the boundary rows
  // The m rows carried to the next step: coefficients for the current node and the corner.
  Matrix carryCurrent_, carryLast_;
  Matrix work_;  // (m + n) x (3n + k): the panel being eliminated
  Eigen::PartialPivLU<Matrix> final_;
};

}  // namespace zelquin::bvp
