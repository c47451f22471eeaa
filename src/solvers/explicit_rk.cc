// The explicit Runge-Kutta stepper and the integrators ode45 and ode23 built on it.
#include "solvers/explicit_rk.h"

#include <cassert>
#include <cmath>
#include <limits>

#include "solvers/error_norm.h"
#include "solvers/initial_step.h"
#include "solvers/integrator_driver.h"

namespace zelquin::ode {

namespace {

// The stage sums see the vectors through views of a size fixed at compile time where the
// size is the one the program integrates at every run (the model's nine states): Eigen then
// unrolls each sum into a few packet operations instead of a loop per term. Any other size
// takes the same code with the size at run time. Both add the same terms in the same order,
// entry by entry, so they give the same bits.
constexpr Eigen::Index kUnrolledSize = 9;

template <int N>
using View = Eigen::Map<Eigen::Matrix<double, N, 1>, Eigen::Aligned16>;
template <int N>
using ConstView = Eigen::Map<const Eigen::Matrix<double, N, 1>, Eigen::Aligned16>;

// out = y + sum_j (h a_j) K_j over the nonzero a_j of j < count.
template <int N>
void stageArgument(Vector& out, const Vector& y, double h, const double* a, const Vector* k,
                   int count) {
  View<N> sum(out.data(), out.size());
  sum = ConstView<N>(y.data(), y.size());
  for (int j = 0; j < count; ++j) {
    if (a[j] != 0) sum += (h * a[j]) * ConstView<N>(k[j].data(), k[j].size());
  }
}

// out = sum_i (h e_i) K_i over the nonzero e_i.
template <int N>
void errorEstimate(Vector& out, double h, const double* e, const Vector* k, int stages) {
  View<N> sum(out.data(), out.size());
  sum.setZero();
  for (int i = 0; i < stages; ++i) {
    if (e[i] != 0) sum += (h * e[i]) * ConstView<N>(k[i].data(), k[i].size());
  }
}

// Whether every entry of k is finite, in one vectorised pass.
template <int N>
bool allFinite(const Vector& k) {
  return ConstView<N>(k.data(), k.size()).allFinite();
}

}  // namespace

const ExplicitMethod kOde45Method{kDormandPrince54, {1.0 / 5, 0.1}, 4};
const ExplicitMethod kOde23Method{kBogackiShampine32, {1.0 / 3, 0.5}, 1};

ExplicitRungeKutta::ExplicitRungeKutta(const ExplicitMethod& method)
    : stages_(method.tableau.stages),
      exponent_(method.control.exponent),
      controller_(method.control) {
  const RungeKuttaTableau& tableau = method.tableau;
  for (int i = 0; i < kMaxStages; ++i) {
    c_[i] = tableau.c[i].value();
    e_[i] = tableau.e[i].value();
    for (int j = 0; j < kMaxStages; ++j) a_[i][j] = tableau.a[i][j].value();
    for (int q = 0; q < kMaxInterpolantDegree; ++q) {
      interpolant_[i][q] = tableau.interpolant[i][q].value();
    }
  }
}

double ExplicitRungeKutta::start(StepperContext& context, double /*t0*/, const Vector& y0,
                                 const Vector& f0, double hmax, double hmin) {
  context_ = &context;
  const Eigen::Index n = y0.size();
  y_ = y0;
  yPrev_.resize(n);
  yNew_.resize(n);
  yStage_.resize(n);
  errorEstimate_.resize(n);
  for (Vector& k : k_) k.resize(n);
  k_[0] = f0;
  const Tolerances& tol = context.tolerances;
  nextAbsH_ = initialStepGuess(y0, f0, tol.relTol, tol.threshold, exponent_, hmax, hmin);
  return nextAbsH_;
}

AttemptResult ExplicitRungeKutta::attempt(const StepSpan& span) {
  const Tolerances& tol = context_->tolerances;
  const double h = span.h;
  const double absh = std::abs(h);
  hAttempt_ = h;
  const bool unrolled = y_.size() == kUnrolledSize;
  // k_[0] already holds the slope at the current solution (start, accept, restart).
  for (int i = 1; i < stages_; ++i) {
    // The last stage is first-same-as-last: its row of a is b, so its argument is the new
    // solution y_n + h sum_i b_i K_i.
    Vector& argument = i == stages_ - 1 ? yNew_ : yStage_;
    if (unrolled) {
      stageArgument<kUnrolledSize>(argument, y_, h, a_[i], k_, i);
    } else {
      stageArgument<Eigen::Dynamic>(argument, y_, h, a_[i], k_, i);
    }
    context_->f(span.timeAt(c_[i]), argument, k_[i]);
    // allFinite is one vectorised pass (unrolled for nine states); the first bad component
    // is looked for only then.
    if (!(unrolled ? allFinite<kUnrolledSize>(k_[i]) : allFinite<Eigen::Dynamic>(k_[i]))) {
      const Eigen::Index bad = firstNonFinite(k_[i]);
      error_ = std::numeric_limits<double>::infinity();
      const double next = controller_.rejected(absh, error_, tol.relTol, span.hmin);
      return {AttemptOutcome::kRejected, next, bad, k_[i][bad]};
    }
  }
  if (unrolled) {
    errorEstimate<kUnrolledSize>(errorEstimate_, h, e_, k_, stages_);
  } else {
    errorEstimate<Eigen::Dynamic>(errorEstimate_, h, e_, k_, stages_);
  }
  error_ = weightedMaxNorm(errorEstimate_, y_, yNew_, tol.threshold);
  if (error_ <= tol.relTol) {
    nextAbsH_ = controller_.accepted(absh, error_, tol.relTol);
    return {AttemptOutcome::kAccepted, nextAbsH_};
  }
  return {AttemptOutcome::kRejected, controller_.rejected(absh, error_, tol.relTol, span.hmin)};
}

void ExplicitRungeKutta::accept() {
  yPrev_.swap(y_);
  y_.swap(yNew_);
  // The last stage is the slope at the new solution, the next step's first stage: the two
  // change places instead of being copied, and interpolate finds them so.
  k_[0].swap(k_[stages_ - 1]);
  hPrev_ = hAttempt_;
}

void ExplicitRungeKutta::interpolate(double s, Vector& y) const {
  y = yPrev_;
  for (int i = 0; i < stages_; ++i) {
    // Horner in s for sum_q interpolant[i][q-1] s^q.
    double weight = 0;
    for (int q = kMaxInterpolantDegree - 1; q >= 0; --q) weight = (weight + interpolant_[i][q]) * s;
    // accept() swapped the step's first and last stage.
    const int stored = i == 0 ? stages_ - 1 : i == stages_ - 1 ? 0 : i;
    if (weight != 0) y += (hPrev_ * weight) * k_[stored];
  }
}

double ExplicitRungeKutta::restart(double /*t*/, [[maybe_unused]] const Vector& y, const Vector& f,
                                   double /*hmax*/, double /*hmin*/, double cutFrom) {
  assert(y == y_);
  k_[0] = f;
  return controller_.afterJump(nextAbsH_, cutFrom);
}

OdeResult ode45(const RightHandSide& f, double t0, double tf, const Vector& y0,
                const OdeOptions& options) {
  ExplicitRungeKutta stepper(kOde45Method);
  return integrate(stepper, f, t0, tf, y0, options, kOde45Method.defaultRefine);
}

OdeResult ode23(const RightHandSide& f, double t0, double tf, const Vector& y0,
                const OdeOptions& options) {
  ExplicitRungeKutta stepper(kOde23Method);
  return integrate(stepper, f, t0, tf, y0, options, kOde23Method.defaultRefine);
}

}  // namespace zelquin::ode
