// The LU factorisation with partial pivoting that the implicit integrators solve their
// iteration matrices with, through Eigen, and the test that calls a matrix singular.
#pragma once

#include <Eigen/LU>

#include "platform/types.h"

namespace zelquin::ode {

class DenseLu {
 public:
  // Factors M, equilibrated first: each row, then each column scaled by a power of 2 so
  // that its largest entry lies in [0.7, 1.4]. False if M is singular for our purposes: a
  // pivot of the equilibrated matrix of magnitude at most n eps times its largest entry (or
  // a zero row or column, or an entry that is not finite); solve must not be called then.
  bool factor(const Matrix& M);

  // b = M^{-1} b. Allocates nothing once a solve of this size has been made: the
  // integrators solve at every step.
  void solve(Vector& b);

 private:
  Eigen::PartialPivLU<Matrix> lu_;
  Matrix scaled_;
  Vector rowScale_, colScale_;
  Vector work_;  // R b, before the row swaps
};

}  // namespace zelquin::ode
