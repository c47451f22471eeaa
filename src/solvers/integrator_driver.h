// The driver that every integrator shares: option checks, direction, step bounds, jumps of
// the model, the output protocol, the result and the failure messages. A method supplies
// only its Stepper.
#pragma once

#include <cstddef>

#include "solvers/jumps.h"
#include "solvers/ode_solver.h"
#include "solvers/stepper.h"

namespace zelquin::ode {

// The options after the checks, with the defaults filled in.
struct CheckedOptions {
  Tolerances tolerances;
  double maxStep;      // Inf for no limit
  std::size_t refine;  // >= 1
};

// Checks the span and the options, throwing Failure with the texts of ode_messages.h.
// `defaultRefine` is the method's Refine when the option is unset.
CheckedOptions checkOptions(const OdeOptions& options, double t0, double tf, double defaultRefine);

// The size of the next attempt: absh clamped to [hmin, hmax]; if that reaches within 10 %
// of the target (the span end or the next jump), or within hmin of it, the step lands exactly
// on the target instead of leaving a sliver. A landing step never exceeds hmax (by more than
// round-off, hmin): when the target lies beyond hmax but within 1.1 absh, two equal steps go there.
struct PlannedStep {
  double absh;
  bool lands;  // the step ends exactly at the target
};
PlannedStep planStep(double absh, double hmin, double hmax, double remaining);

// Integrates from t0 to tf with `stepper`. Phases:
//   1. check the span and the options; place the jumps in the span (SpanJumps): clusters
//      closer than the smallest step are one, those within it of an end are merged there;
//   2. f(t0, y0) on the side the first step covers, start the stepper, then the row's
//      evaluation at t0 if the last one was elsewhere, "init", the events' first look;
//   3. per step: bounds (hmin, MaxStep, target), attempts until one is accepted (failing at
//      hmin), Refine points each after an evaluation at exactly its point, the step end
//      after an evaluation at exactly (t_{n+1}, y_{n+1}) unless the last one was there,
//      then the events' looks within the step (after its points: they show nothing of them);
//   4. at a jump: the events' look on its far side, then restart the stepper with the slope
//      of the side the next step covers;
//   5. "done" at the end or when the output function asks to stop.
// The row at a point shows the model as its lookups give it there (from a jump on, at a
// jump); at the span's lower end, jumps merged into it from above count as lying on it.
OdeResult integrate(Stepper& stepper, const RightHandSide& f, double t0, double tf,
                    const Vector& y0, const OdeOptions& options, double defaultRefine);

}  // namespace zelquin::ode
