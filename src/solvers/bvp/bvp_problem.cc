// The counted and checked calls of the caller's functions.
#include "solvers/bvp/bvp_problem.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/failure.h"
#include "solvers/bvp/bvp_messages.h"

namespace zelquin::bvp {

namespace {

void checkSize(const char* routine, Eigen::Index rows, Eigen::Index columns, Eigen::Index n,
               Eigen::Index expectedColumns) {
  if (rows != n || columns != expectedColumns) {
    throw Failure(messages::resultSize(routine, std::size_t(rows), std::size_t(columns),
                                       std::size_t(n), std::size_t(expectedColumns)));
  }
}

}  // namespace

BvpProblem::BvpProblem(const RightHandSide& f, const BoundaryConditions& bc,
                       const BvpOptions& options, Eigen::Index n, BvpStats& stats)
    : f_(f),
      bc_(bc),
      options_(options),
      n_(n),
      stats_(stats),
      numerical_(n),
      counted_([this](double x, const Vector& y, Vector& dydt) { this->f(x, y, dydt); }) {}

void BvpProblem::f(double x, const Vector& y, Vector& dydt) {
  // A sweep over a mesh of many points takes a while: a stop is noticed at every point.
  checkStop(options_.cancellation);
  ++stats_.evaluations;
  f_(x, y, dydt);
  checkSize("right-hand side", dydt.rows(), dydt.cols(), n_, 1);
}

void BvpProblem::jacobian(double x, const Vector& y, const Vector& fy, Matrix& J) {
  checkStop(options_.cancellation);
  ++stats_.jacobians;
  if (options_.jacobian) {
    options_.jacobian(x, y, J);
    checkSize("Jacobian", J.rows(), J.cols(), n_, n_);
    return;
  }
  numerical_(counted_, x, y, fy, options_.absTol, J);
}

void BvpProblem::bc(const Vector& ya, const Vector& yb, Vector& g) {
  ++stats_.bcEvaluations;
  bc_(ya, yb, g);
  checkSize("boundary conditions", g.rows(), g.cols(), n_, 1);
}

void BvpProblem::bcJacobian(const Vector& ya, const Vector& yb, const Vector& g, Matrix& Ba,
                            Matrix& Bb) {
  if (options_.bcJacobian) {
    options_.bcJacobian(ya, yb, Ba, Bb);
    checkSize("boundary conditions' Jacobian", Ba.rows(), Ba.cols(), n_, n_);
    checkSize("boundary conditions' Jacobian", Bb.rows(), Bb.cols(), n_, n_);
    return;
  }
  // Forward differences, the increment sqrt(eps) relative to the component (AbsTol at
  // least): boundary conditions are cheap and mostly linear.
  const double root = std::sqrt(std::numeric_limits<double>::epsilon());
  Ba.resize(n_, n_);
  Bb.resize(n_, n_);
  for (int end = 0; end < 2; ++end) {
    shifted_ = end == 0 ? ya : yb;
    Matrix& B = end == 0 ? Ba : Bb;
    for (Eigen::Index j = 0; j < n_; ++j) {
      const double y = shifted_[j];
      const double delta = (y + root * std::max(std::abs(y), options_.absTol)) - y;
      shifted_[j] = y + delta;
      bc(end == 0 ? shifted_ : ya, end == 0 ? yb : shifted_, gShifted_);
      shifted_[j] = y;
      B.col(j) = (gShifted_ - g) / delta;
    }
  }
}

}  // namespace zelquin::bvp
