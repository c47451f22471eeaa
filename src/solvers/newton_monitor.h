// The convergence test of the simplified Newton iterations of the implicit integrators:
// from the size of each correction it decides whether the iteration has converged, may go
// on, or will not converge in time (then the step is retried, with a fresh Jacobian or a
// smaller step). Shampine & Reichelt (1997); the constants as in SciPy's BDF and Radau.
#pragma once

namespace zelquin::ode {

// The tolerance the iteration aims at, in the weighted norm of the error tests:
// RelTol max(10 eps / RelTol, min(0.03, sqrt(RelTol))).
double newtonTolerance(double relTol);

class NewtonMonitor {
 public:
  static constexpr int kMaxIterations = 4;
  static constexpr double kDivergingRate = 0.9;

  enum class Verdict { kGoOn, kConverged, kFailed };

  // `priorRate` (0 for none) is a rate of convergence observed in an earlier solve with the
  // same iteration matrix: with it the first correction may already show convergence,
  // priorRate / (1 - priorRate) delta_1 <= tolerance.
  explicit NewtonMonitor(double tolerance, double priorRate = 0)
      : tolerance_(tolerance), priorRate_(priorRate) {}

  // After correction number k (1, 2, ...) of weighted size `delta`, where `size` is the
  // weighted size of the iterate itself.
  Verdict after(double delta, double size);

  int iterations() const { return k_; }
  double rate() const { return rate_; }

 private:
  double tolerance_;
  double priorRate_;
  int k_ = 0;
  double previous_ = 0;
  double rate_ = 0;
};

}  // namespace zelquin::ode
