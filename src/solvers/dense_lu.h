// The LU factorisation with partial pivoting that the implicit integrators solve their
// iteration matrices with, through Eigen, and the test that calls a matrix singular.
#pragma once

#include <Eigen/LU>

#include "platform/types.h"

namespace zelquin::ode {

class DenseLu {
 public:
  // Factors M. False if M is singular for our purposes: a pivot of magnitude at most
  // n eps max|M_ij| (or a matrix with an entry that is not finite); solve must not be
  // called then.
  bool factor(const Matrix& M);

  // b = M^{-1} b.
  void solve(Vector& b) const;

 private:
  Eigen::PartialPivLU<Matrix> lu_;
};

}  // namespace zelquin::ode
