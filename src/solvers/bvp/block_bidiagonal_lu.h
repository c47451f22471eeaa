// The Newton matrix of the collocation equations and its factorisation: Gaussian elimination
// with partial pivoting that visits only the rows and columns that can be non-zero.
#pragma once

#include <Eigen/LU>
#include <cstddef>
#include <vector>

#include "platform/types.h"

namespace zelquin::bvp {

// The matrix of N + 1 block rows and columns (blocks n x n), boundary rows first:
//
//   [ Ba  0   0  ...  0      Bb      ]
//   [ L0  R0  0  ...  0      0       ]
//   [ 0   L1  R1 ...  0      0       ]
//   [ 0   0  ... L(N-1)      R(N-1)  ]
//
// Every row is first scaled by a power of 2 that brings its largest entry near 1. Each step
// then eliminates the unknowns of one node from the 2n rows that hold them (the rows carried
// so far and the next interval's), pivoting over all 2n rows, so the result is exactly
// partial pivoting on the whole row-equilibrated matrix; only the corner column of the last
// node fills in. Time and storage grow linearly with N.
class BlockBidiagonalLu {
 public:
  // Starts a factorisation of a matrix with `intervals` intervals (N >= 1) and n components.
  void begin(Eigen::Index n, std::size_t intervals, const Matrix& Ba, const Matrix& Bb);
  // The blocks of interval j, in order j = 0, 1, ..., N - 1. False if the matrix is singular
  // for our purposes (a pivot no larger than a few eps times its column); then stop.
  bool addInterval(const Matrix& L, const Matrix& R);
  // Factors what is left after the last interval. False if singular.
  bool finish();

  // Solves M x = b in place: column 0 of b holds the boundary rows' right-hand side, column
  // j + 1 interval j's; on return column k holds the unknowns of node k.
  void solve(Matrix& b) const;

  // Bytes of storage per interval (for the caller's memory budget).
  static std::size_t bytesPerInterval(Eigen::Index n);

 private:
  // One eliminated panel of 2n rows: the row swaps, the multipliers below the diagonal and
  // the upper triangle in the columns of node j, then the top rows' coefficients for node
  // j + 1 and for the last node.
  struct Panel {
    Vector rowScales;                 // of the interval's rows, powers of 2
    std::vector<Eigen::Index> swaps;  // at step k, row k was swapped with row swaps[k]
    Matrix lu;                        // 2n x n
    Matrix next;                      // n x n, for node j + 1 (the last node when j = N - 1)
    Matrix last;                      // n x n, for the last node (zero when j = N - 1)
  };

  Eigen::Index n_ = 0;
  std::size_t intervals_ = 0;
  std::size_t added_ = 0;
  std::vector<Panel> panels_;
  Vector boundaryScales_;  // of the boundary rows
  // The rows carried to the next step: coefficients for the current node and the last.
  Matrix carryCurrent_, carryLast_;
  Matrix work_;  // 2n x 3n: the panel being eliminated
  Eigen::PartialPivLU<Matrix> final_;
};

}  // namespace zelquin::bvp
