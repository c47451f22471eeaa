// Step-size control of the one-step methods: the elementary controller with the safety
// factors, growth limit and rejection floors of the classic suite.
#pragma once

#include <algorithm>

namespace zelquin::ode {

// The tuning of one method; the constants shared by all methods are in StepController.
struct StepControlParameters {
  double exponent;             // 1/(q+1) for an error estimate of order q
  double firstRejectionFloor;  // smallest factor after a step's first rejection
};

// Proposes the next step size from the error of each attempt. The error is the weighted
// norm of the local error estimate; the tolerance is met when err <= relTol. Per-step
// memory: whether the step being attempted was rejected before (no growth after that).
class StepController {
 public:
  static constexpr double kSafety = 0.8;                // on a rejection: aim below the tolerance
  static constexpr double kAcceptSafety = 1.25;         // on an acceptance: 1 / kSafety
  static constexpr double kMaxGrowth = 5;               // at most five times longer per step
  static constexpr double kLaterRejectionFactor = 0.5;  // halve from the second rejection on

  explicit StepController(StepControlParameters parameters) : parameters_(parameters) {}

  // |h| for the retry of a rejected attempt of size absh with error err (> relTol): the
  // first rejection of a step scales by max(floor, 0.8 (relTol/err)^exponent), later ones
  // halve; never below hmin.
  double rejected(double absh, double err, double relTol, double hmin);

  // |h| for the step after an accepted attempt of size absh with error err (<= relTol):
  // absh / (1.25 (err/relTol)^exponent), at most 5 absh; absh itself if the step had been
  // rejected before. Starts the memory afresh for the next step.
  double accepted(double absh, double err, double relTol);

  bool rejectedBefore() const { return rejections_ > 0; }

  // |h| for the first step after a jump of the model, where the step accepted last landed:
  // `proposed`, what that acceptance proposed, or `cutFrom`, the |h| the landing step had
  // been planned with before it was cut short to land there (0 when it was not cut), if
  // that is longer and only the growth limit held the proposal back. Such a short step
  // between two close jumps may have an error of mere round-off, and growing again from it
  // would cost several steps at every close pair; an error that does speak against the
  // planned step (a proposal below five times the step) is heeded.
  double afterJump(double proposed, double cutFrom) const {
    return heldByGrowthLimit_ ? std::max(proposed, cutFrom) : proposed;
  }

 private:
  StepControlParameters parameters_;
  int rejections_ = 0;
  bool heldByGrowthLimit_ = false;  // the latest acceptance proposed the growth limit
};

}  // namespace zelquin::ode
