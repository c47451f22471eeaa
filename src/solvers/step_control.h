// Step-size control of the one-step methods: the elementary controller with the safety
// factors, growth limit and rejection floors of the classic suite.
#pragma once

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
  // True if the latest acceptance proposed the growth limit (its error asked for more).
  bool heldByGrowthLimit() const { return heldByGrowthLimit_; }

 private:
  StepControlParameters parameters_;
  int rejections_ = 0;
  bool heldByGrowthLimit_ = false;
};

}  // namespace zelquin::ode
