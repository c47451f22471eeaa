// A stepper's surroundings without the driver, for tests that take single steps: the
// counted model, the Jacobian source and the context a stepper is started with.
#pragma once

#include <utility>

#include "platform/types.h"
#include "solvers/stepper.h"

namespace zelquin::ode::testing {

struct StepperHarness {
  OdeStats stats;
  RightHandSide f;
  JacobianFunction given;
  Evaluator model;
  JacobianSource jacobian;
  StepperContext context;

  // `exactJacobian` empty: finite differences.
  StepperHarness(RightHandSide rhs, Eigen::Index n, Tolerances tolerances,
                 JacobianFunction exactJacobian = {})
      : f(std::move(rhs)),
        given(std::move(exactJacobian)),
        model(f, n, stats),
        jacobian(given, model, stats, tolerances.absTol),
        context{model, tolerances, stats, jacobian} {}

  // Starts `stepper` at (t0, y0) with f(t0, y0), as the driver does; the first |h| it
  // proposes.
  double start(Stepper& stepper, double t0, const Vector& y0, double hmax = 1) {
    Vector f0(y0.size());
    model(t0, y0, f0);
    return stepper.start(context, t0, y0, f0, hmax, 1e-15);
  }

  // One attempt from t to t + h; accepted when its error allows.
  AttemptResult step(Stepper& stepper, double t, double h) {
    const double tNew = t + h;
    const AttemptResult result = stepper.attempt({t, tNew, tNew - t, 1e-15, {}});
    if (result.outcome == AttemptOutcome::kAccepted) stepper.accept();
    return result;
  }
};

}  // namespace zelquin::ode::testing
