// Dense LU with partial pivoting.
#include "solvers/dense_lu.h"

#include <cmath>
#include <limits>

namespace zelquin::ode {

bool DenseLu::factor(const Matrix& M) {
  if (!M.allFinite()) return false;
  const double largest = M.cwiseAbs().maxCoeff();
  if (!(largest > 0)) return false;
  lu_.compute(M);
  const double tiny = double(M.rows()) * std::numeric_limits<double>::epsilon() * largest;
  return (lu_.matrixLU().diagonal().cwiseAbs().array() > tiny).all();
}

void DenseLu::solve(Vector& b) const { b = lu_.solve(b); }

}  // namespace zelquin::ode
