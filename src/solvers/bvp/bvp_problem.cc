// The counted and checked calls of the caller's functions.
#include "solvers/bvp/bvp_problem.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/failure.h"
#include "solvers/bvp/bvp_messages.h"

namespace zelquin::bvp {

namespace {

// The caller's function may resize its output, so the shape is checked after the call, before the
// result is copied into matrix columns that need n rows.
void checkSize(const char* routine, Eigen::Index rows, Eigen::Index columns, Eigen::Index n,
               Eigen::Index expectedColumns) {
  if (rows != n || columns != expectedColumns) {
    throw Failure(messages::resultSize(routine, std::size_t(rows), std::size_t(columns),
                                       std::size_t(n), std::size_t(expectedColumns)));
  }
}

// The forward-difference increment of a value: sqrt(eps) relative to it, `floor` at least.
double increment(double value, double floor) {
  const double root = std::sqrt(std::numeric_limits<double>::epsilon());
  return (value + root * std::max(std::abs(value), floor)) - value;
}

// The columns of `out` (rows x p.size()) by forward differences in the parameters from
// `base`, the value at p: column j is (value(p with p[j] shifted) - base) / its increment.
// `value(shifted, result)` evaluates at `shifted`; `shifted` and `result` are the caller's
// storage, kept from call to call.
template <typename Value>
void differenceInParameters(const Vector& p, const Vector& base, double absTol, Vector& shifted,
                            Vector& result, Matrix& out, const Value& value) {
  out.resize(base.size(), p.size());
  shifted = p;
  for (Eigen::Index j = 0; j < p.size(); ++j) {
    const double delta = increment(p[j], absTol);
    shifted[j] = p[j] + delta;
    value(shifted, result);
    shifted[j] = p[j];
    out.col(j) = (result - base) / delta;
  }
}

}  // namespace

BvpProblem::BvpProblem(const RightHandSide& f, const BoundaryConditions& bc,
                       const BvpOptions& options, Eigen::Index n, BvpStats& stats)
    : BvpProblem(
          [&f](double x, const Vector& y, const Vector& /*p*/, Vector& dydt) { f(x, y, dydt); },
          [&bc](const Vector& ya, const Vector& yb, const Vector& /*p*/, Vector& g) {
            bc(ya, yb, g);
          },
          options, n, 0, stats) {
  jacobian_ = nullptr;
  bcJacobian_ = nullptr;
  if (options.jacobian) {
    jacobian_ = [&options](double x, const Vector& y, const Vector& /*p*/, Matrix& J, Matrix& Jp) {
      options.jacobian(x, y, J);
      Jp.resize(J.rows(), 0);
    };
  }
  if (options.bcJacobian) {
    bcJacobian_ = [&options](const Vector& ya, const Vector& yb, const Vector& /*p*/, Matrix& Ba,
                             Matrix& Bb, Matrix& Bp) {
      options.bcJacobian(ya, yb, Ba, Bb);
      Bp.resize(Ba.rows(), 0);
    };
  }
  if (options.startConditions) {
    start_ = [&options](const Vector& ya, const Vector& yb, const Vector& /*p*/, Vector& g) {
      options.startConditions(ya, yb, g);
    };
  }
  if (options.startJacobian) {
    startJacobian_ = [&options](const Vector& ya, const Vector& yb, const Vector& /*p*/, Matrix& Ba,
                                Matrix& Bb, Matrix& Bp) {
      options.startJacobian(ya, yb, Ba, Bb);
      Bp.resize(Ba.rows(), 0);
    };
  }
}

BvpProblem::BvpProblem(const ParametricRightHandSide& f, const ParametricBoundaryConditions& bc,
                       const BvpOptions& options, Eigen::Index n, Eigen::Index k, BvpStats& stats)
    : f_(f),
      bc_(bc),
      jacobian_(options.parametricJacobian),
      bcJacobian_(options.parametricBcJacobian),
      options_(options),
      n_(n),
      k_(k),
      stats_(stats),
      numerical_(n),
      counted_([this](double x, const Vector& y, Vector& dydt) {
        this->f(x, y, *differencedP_, dydt);
      }) {}

void BvpProblem::f(double x, const Vector& y, const Vector& p, Vector& dydt) {
  // A sweep over a mesh of many points takes a while: a stop is noticed at every point.
  checkStop(options_.cancellation);
  ++stats_.evaluations;
  f_(x, y, p, dydt);
  checkSize("right-hand side", dydt.rows(), dydt.cols(), n_, 1);
}

void BvpProblem::jacobian(double x, const Vector& y, const Vector& p, const Vector& fy, Matrix& J,
                          Matrix& Jp) {
  checkStop(options_.cancellation);
  ++stats_.jacobians;
  if (jacobian_) {
    jacobian_(x, y, p, J, Jp);
    checkSize("Jacobian", J.rows(), J.cols(), n_, n_);
    checkSize("Jacobian with respect to the parameters", Jp.rows(), Jp.cols(), n_, k_);
    return;
  }
  differencedP_ = &p;
  numerical_(counted_, x, y, fy, options_.absTol, J);
  differencedP_ = nullptr;
  // The parameters by forward differences, the increment sqrt(eps) relative to each (AbsTol
  // at least).
  differenceInParameters(p, fy, options_.absTol, pShifted_, fShifted_, Jp,
                         [&](const Vector& shifted, Vector& value) { f(x, y, shifted, value); });
}

void BvpProblem::bc(const Vector& ya, const Vector& yb, const Vector& p, Vector& g) {
  ++stats_.bcEvaluations;
  bc_(ya, yb, p, g);
  checkSize("boundary conditions", g.rows(), g.cols(), n_ + k_, 1);
  if (theta_ == 1) return;
  if (start_) {
    start_(ya, yb, p, gStart_);
    checkSize("start conditions", gStart_.rows(), gStart_.cols(), n_ + k_, 1);
    g = theta_ * g + (1 - theta_) * gStart_;
  } else {
    g -= (1 - theta_) * seedResidual_;
  }
}

void BvpProblem::blendWithStart(const Vector& seedYa, const Vector& seedYb, const Vector& seedP) {
  theta_ = 1;
  if (!start_) bc(seedYa, seedYb, seedP, seedResidual_);
}

void BvpProblem::bcJacobian(const Vector& ya, const Vector& yb, const Vector& p, const Vector& g,
                            Matrix& Ba, Matrix& Bb, Matrix& Bp) {
  const Eigen::Index m = n_ + k_;
  // A blend with start conditions of no Jacobian of their own is differenced whole.
  const bool blended = theta_ != 1 && start_;
  if (bcJacobian_ && (!blended || startJacobian_)) {
    bcJacobian_(ya, yb, p, Ba, Bb, Bp);
    checkSize("boundary conditions' Jacobian", Ba.rows(), Ba.cols(), m, n_);
    checkSize("boundary conditions' Jacobian", Bb.rows(), Bb.cols(), m, n_);
    checkSize("boundary conditions' Jacobian with respect to the parameters", Bp.rows(), Bp.cols(),
              m, k_);
    if (!blended) return;
    startJacobian_(ya, yb, p, startBa_, startBb_, startBp_);
    checkSize("start conditions' Jacobian", startBa_.rows(), startBa_.cols(), m, n_);
    checkSize("start conditions' Jacobian", startBb_.rows(), startBb_.cols(), m, n_);
    checkSize("start conditions' Jacobian with respect to the parameters", startBp_.rows(),
              startBp_.cols(), m, k_);
    Ba = theta_ * Ba + (1 - theta_) * startBa_;
    Bb = theta_ * Bb + (1 - theta_) * startBb_;
    Bp = theta_ * Bp + (1 - theta_) * startBp_;
    return;
  }
  // Forward differences, the increment sqrt(eps) relative to the component (AbsTol at
  // least): boundary conditions are cheap and mostly linear.
  Ba.resize(m, n_);
  Bb.resize(m, n_);
  for (int end = 0; end < 2; ++end) {
    shifted_ = end == 0 ? ya : yb;
    Matrix& B = end == 0 ? Ba : Bb;
    for (Eigen::Index j = 0; j < n_; ++j) {
      const double y = shifted_[j];
      const double delta = increment(y, options_.absTol);
      shifted_[j] = y + delta;
      bc(end == 0 ? shifted_ : ya, end == 0 ? yb : shifted_, p, gShifted_);
      shifted_[j] = y;
      B.col(j) = (gShifted_ - g) / delta;
    }
  }
  differenceInParameters(p, g, options_.absTol, pShifted_, gShifted_, Bp,
                         [&](const Vector& shifted, Vector& value) { bc(ya, yb, shifted, value); });
}

}  // namespace zelquin::bvp
