// The interface between the integrators' common driver and one method's stepper, and the
// services the driver lends the steppers (the counted model, the tolerances).
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>

#include "platform/types.h"
#include "solvers/evaluator.h"
#include "solvers/jacobian_source.h"
#include "solvers/jumps.h"
#include "solvers/ode_solver.h"

namespace zelquin::ode {

// The tolerances after validation.
struct Tolerances {
  double relTol;  // at least 100 eps
  double absTol;
  double threshold;  // absTol / relTol: below it a component counts as absolute
};

// What a stepper may use for the whole integration; the driver owns it.
struct StepperContext {
  Evaluator& f;
  Tolerances tolerances;
  OdeStats& stats;  // steppers count Jacobians, factorisations and solves here
  JacobianSource& jacobian;
};

// One attempt: from the current solution at t to tNew (the driver makes tNew land exactly on
// the span end or a jump). Every evaluation of the step goes through `sides`, so that none
// reaches across a jump of the model (see JumpSides).
struct StepSpan {
  double t;
  double tNew;
  double h;     // tNew - t as taken, signed: it may differ from the |h| the stepper proposed
                // by round-off (a few units in the last place of t) as well as by the clamps
  double hmin;  // smallest step size allowed at t
  JumpSides sides;
  int attempt = 1;  // 1 for a step's first attempt, 2 after one rejection, ...

  // The time of a stage at t + c h; c = 0 and c = 1 give the step's ends exactly.
  double timeAt(double c) const { return sides.at(c == 0 ? t : c == 1 ? tNew : t + c * h); }
};

enum class AttemptOutcome {
  kAccepted,      // the error met the tolerance
  kRejected,      // the error did not (Inf when a derivative was not finite)
  kNewtonFailed,  // an implicit method's iteration did not converge
};

struct AttemptResult {
  AttemptOutcome outcome;
  double nextAbsH;  // |h| proposed for the retry (rejection) or the next step (acceptance)
  // When a derivative of the attempt was not finite: its first such component (0-based)
  // and value; -1 otherwise.
  Eigen::Index nonFiniteComponent = -1;
  double nonFiniteValue = 0;
};

// One method. The driver calls start once, then per step: attempt until one is accepted,
// accept, interpolate (for Refine), and after a step that ends at a jump of the model,
// restart. The contract between them:
// - attempt may change the stepper's working state (a multistep method rescales its history
//   for the step size of the attempt); a rejected attempt leaves it so that the next attempt,
//   of any size, starts again from the current solution. After an accepted attempt the
//   driver always calls accept before anything else.
// - interpolate answers for the step accepted last, from accept until the next attempt or
//   restart, and changes nothing; whatever the next step needs of the history is prepared
//   inside the next attempt.
// - Output evaluations are the driver's and never touch the stepper's state.
class Stepper {
 public:
  virtual ~Stepper() = default;

  // Begins at (t0, y0) with f0 = f(t0, y0) (finite). Returns the first |h| (the driver
  // clamps it). If it evaluates the model, the driver re-evaluates f(t0, y0) afterwards.
  virtual double start(StepperContext& context, double t0, const Vector& y0, const Vector& f0,
                       double hmax, double hmin) = 0;

  // Tries the step described by `span` from the current solution.
  virtual AttemptResult attempt(const StepSpan& span) = 0;

  // Makes the last attempt (which was accepted) the current solution.
  virtual void accept() = 0;

  // The solution at t_n + s h within the step accepted last (0 < s < 1).
  virtual void interpolate(double s, Vector& y) const = 0;

  // The current solution.
  virtual const Vector& solution() const = 0;

  // Goes on from a jump of the model at t, where the solution is `y` and `f` is the model's
  // slope on the side the next step covers. `cutFrom` is the |h| that the step landing on
  // the jump had been planned with when it was cut short to land there, 0 when it was not
  // cut. Returns the |h| to try next.
  virtual double restart(double t, const Vector& y, const Vector& f, double hmax, double hmin,
                         double cutFrom) = 0;
};

}  // namespace zelquin::ode
