// The monodromy by integration of the variational equations, and its eigen-decomposition.
#include "solvers/floquet.h"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numeric>
#include <string>

#include "platform/failure.h"
#include "solvers/ode_messages.h"

namespace zelquin::ode {

namespace {

using messages::valueText;

// The eigen-decomposition of a real matrix, complex in general.
struct Eigen_ {
  ComplexVector values;
  Eigen::MatrixXcd vectors;
};

// Asks the solver for vectors as well as values; column k of `vectors` belongs to `values[k]`, a
// pairing the sorting in floquet() must preserve.
Eigen_ eigenOf(const Matrix& M) {
  Eigen::EigenSolver<Matrix> solver(M, true);
  if (solver.info() != Eigen::Success) {
    throw Failure("The eigenvalues of the monodromy matrix could not be found.");
  }
  return {solver.eigenvalues(), solver.eigenvectors()};
}

// Index of the entry at the smallest distance in the complex plane: for values 0.3 and 1.02 with
// target 1 the distances are 0.7 and 0.02, so it returns 1.
Eigen::Index nearest(const ComplexVector& values, std::complex<double> target) {
  Eigen::Index best = 0;
  (values.array() - target).abs().minCoeff(&best);
  return best;
}

}  // namespace

Floquet floquet(const RightHandSide& f, const JacobianFunction& jacobian, double t0, double t1,
                const Vector& y0, const FloquetOptions& options) {
  if (!jacobian) throw Failure("The Floquet multipliers need the Jacobian of the right-hand side.");
  // Written as a negation so that a NaN at either end is rejected too.
  if (!(t1 > t0)) {
    throw Failure("The Floquet multipliers need a span that increases, not " + valueText(t0) +
                  " to " + valueText(t1) + ".");
  }
  const Eigen::Index n = y0.size();
  // For n = 3 the integrated system has 3 + 9 = 12 components.
  const Eigen::Index size = n + n * n;
  // z = (y, the columns of Phi); z' = (f, J Phi).
  Vector y(n), fy(n);
  Matrix J(n, n);
  // The buffers y, fy and J are captured by reference and reused by each evaluation, so this
  // function must not run concurrently with itself.
  const RightHandSide variational = [&](double t, const Vector& z, Vector& dz) {
    y = z.head(n);
    f(t, y, fy);
    if (fy.size() != n) {
      throw Failure("The right-hand side returned " + std::to_string(fy.size()) +
                    " values instead of " + std::to_string(n) + ".");
    }
    jacobian(t, y, J);
    if (J.rows() != n || J.cols() != n) {
      throw Failure("The Jacobian returned " + std::to_string(J.rows()) + " x " +
                    std::to_string(J.cols()) + " values instead of " + std::to_string(n) + " x " +
                    std::to_string(n) + ".");
    }
    // The size must be set before the head and the mapped block write into dz.
    dz.resize(size);
    dz.head(n) = fy;
    Eigen::Map<Matrix>(dz.data() + n, n, n).noalias() =
        J * Eigen::Map<const Matrix>(z.data() + n, n, n);
  };
  Vector z0(size);
  z0.head(n) = y0;
  // Starting from the identity makes Phi(t1) the map from a small change of y0 to the resulting
  // change of y(t1).
  Eigen::Map<Matrix>(z0.data() + n, n, n).setIdentity();
  OdeOptions ode;
  ode.relTol = options.relTol;
  ode.absTol = options.absTol;
  // Lifts the default cap of a tenth of the span, leaving the step to the error control.
  ode.maxStep = std::numeric_limits<double>::infinity();
  ode.breakpoints = options.breakpoints;
  // Only the final row is read below, and each stored row would hold n + n^2 values.
  ode.keepPoints = false;
  ode.cancellation = options.cancellation;
  const OdeResult result = options.integrator(variational, t0, t1, z0, ode);

  Floquet out;
  const Vector zEnd = result.lastRow();
  out.end = zEnd.head(n);
  out.monodromy = Eigen::Map<const Matrix>(zEnd.data() + n, n, n);
  out.stats = result.stats;

  // Largest modulus first.
  const Eigen_ right = eigenOf(out.monodromy);
  // Sorts indices rather than values, so that the eigenvector columns can still be found: moduli
  // 0.2, 1, 0.5 give the order 1, 2, 0.
  std::vector<Eigen::Index> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), Eigen::Index(0));
  std::stable_sort(order.begin(), order.end(), [&right](Eigen::Index a, Eigen::Index b) {
    return std::abs(right.values[a]) > std::abs(right.values[b]);
  });
  out.multipliers.resize(n);
  for (Eigen::Index k = 0; k < n; ++k) out.multipliers[k] = right.values[order[std::size_t(k)]];
  out.nearestOne = nearest(out.multipliers, 1.0);
  const std::complex<double> mu = out.multipliers[out.nearestOne];

  // nearestOne counts in the sorted multipliers, so `order` translates it back to the solver's
  // column.
  ComplexVector v = right.vectors.col(order[std::size_t(out.nearestOne)]);
  v /= v.norm();
  Eigen::Index largest = 0;
  v.cwiseAbs().maxCoeff(&largest);
  // The factor has modulus 1, so the length stays 1 and only the phase turns: a largest entry 0.8i
  // is multiplied by -i and becomes 0.8.
  v *= std::conj(v[largest]) / std::abs(v[largest]);
  out.right = v;

  // The left eigenvector: the right one of the transpose, for its eigenvalue nearest mu.
  const Eigen_ left = eigenOf(out.monodromy.transpose());
  // The two decompositions may list the same eigenvalues in different orders, hence the match by
  // value instead of by index.
  ComplexVector w = left.vectors.col(nearest(left.values, mu));
  // A plain transpose, without conjugation, as w^T v = 1 requires; a zero overlap leaves w
  // unscaled.
  const std::complex<double> overlap = (w.transpose() * v)(0);
  if (std::abs(overlap) > 0) w /= overlap;
  out.left = w;
  return out;
}

}  // namespace zelquin::ode
