// The driver that every integrator shares.
#include "solvers/integrator_driver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/failure.h"
#include "solvers/error_norm.h"
#include "solvers/event_locator.h"
#include "solvers/ode_messages.h"

namespace zelquin::ode {

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();

constexpr double kDefaultRelTol = 1e-3;
constexpr double kDefaultAbsTol = 1e-6;
constexpr double kDefaultMaxStepFraction = 0.1;  // of the span
constexpr double kSmallestRelTol = 100 * kEps;   // below it round-off swamps the estimate
constexpr double kRefineLimit = 2147483648.0;    // 2^31 points per step is beyond any use
constexpr double kLandingStretch = 1.1;          // a step up to 10 % longer lands on the target

double checkTolerance(const std::optional<double>& value, double fallback, std::string_view name) {
  const double tol = value.value_or(fallback);
  if (!(tol > 0) || std::isinf(tol)) {
    throw Failure(messages::invalidOption(name, messages::kPositiveFinite, tol));
  }
  return tol;
}

void checkSlope(const Vector& slope, double t) {
  const Eigen::Index bad = firstNonFinite(slope);
  if (bad >= 0) {
    throw Failure(messages::derivativeNotFiniteAt(t, std::size_t(bad) + 1, slope[bad]));
  }
}

[[noreturn]] void failAtMinimumStep(const AttemptResult& attempt, double t, double hmin) {
  if (attempt.nonFiniteComponent >= 0) {
    throw Failure(messages::derivativeNotFinite(t, std::size_t(attempt.nonFiniteComponent) + 1,
                                                attempt.nonFiniteValue, hmin));
  }
  if (attempt.outcome == AttemptOutcome::kNewtonFailed) {
    throw Failure(messages::newtonNotConverged(hmin, t));
  }
  throw Failure(messages::tolerancesNotMet(hmin, t));
}

void record(OdeResult& result, double t, const Vector& y) {
  result.t.push_back(t);
  result.y.insert(result.y.end(), y.data(), y.data() + y.size());
}

}  // namespace

CheckedOptions checkOptions(const OdeOptions& options, double t0, double tf, double defaultRefine) {
  if (!std::isfinite(t0) || !std::isfinite(tf)) throw Failure(messages::spanNotFinite(t0, tf));
  if (t0 == tf) throw Failure(messages::emptySpan(t0));

  CheckedOptions checked{};
  double relTol = checkTolerance(options.relTol, kDefaultRelTol, "RelTol");
  const double absTol = checkTolerance(options.absTol, kDefaultAbsTol, "AbsTol");
  relTol = std::max(relTol, kSmallestRelTol);  // silently, as the settings cannot ask less
  checked.tolerances = {relTol, absTol, absTol / relTol};

  checked.maxStep = options.maxStep.value_or(kDefaultMaxStepFraction * std::abs(tf - t0));
  if (!(checked.maxStep > 0)) {
    throw Failure(messages::invalidOption("MaxStep", messages::kPositiveOrInf, checked.maxStep));
  }

  // Below 1 (also -Inf) or NaN acts as 1, a fraction is truncated; +Inf or an absurdly
  // large count cannot be met.
  double refine = options.refine.value_or(defaultRefine);
  if (refine >= kRefineLimit) {
    throw Failure(messages::invalidOption("Refine", messages::kFiniteRefine, refine));
  }
  if (!(refine >= 1)) refine = 1;
  checked.refine = std::size_t(std::trunc(refine));
  return checked;
}

PlannedStep planStep(double absh, double hmin, double hmax, double remaining) {
  absh = std::min(hmax, std::max(hmin, absh));
  // Nor may a step stop within the smallest step of the target: the next could not fit.
  if (kLandingStretch * absh >= remaining || remaining - absh <= hmin) {
    if (remaining <= hmax + hmin) return {remaining, true};
    return {remaining / 2, false};
  }
  return {absh, false};
}

OdeResult integrate(Stepper& stepper, const RightHandSide& f, double t0, double tf,
                    const Vector& y0, const OdeOptions& options, double defaultRefine) {
  // 1. Checks and jumps.
  const CheckedOptions checked = checkOptions(options, t0, tf, defaultRefine);
  const double dir = tf > t0 ? 1.0 : -1.0;
  const bool forward = dir > 0;
  const double hmax = std::min(checked.maxStep, std::abs(tf - t0));
  const double lower = std::min(t0, tf);
  const SpanJumps jumps = jumpsInSpan(options.breakpoints, lower, std::max(t0, tf));
  // The piece between two jumps that the integration is in (SpanJumps::sides).
  std::size_t piece = forward ? 0 : jumps.inside.size();
  // Where the row at t looks: jumps merged into the lower end from above lie on it.
  const auto rowTime = [&](double t) { return t == lower ? std::max(t, jumps.atLower) : t; };
  const Eigen::Index n = y0.size();

  OdeResult result;
  result.n = std::size_t(n);
  Evaluator model(f, n, result.stats);
  JacobianSource jacobian(options.jacobian, model, result.stats, checked.tolerances.absTol);
  StepperContext context{model, checked.tolerances, result.stats, jacobian};
  // An evaluation made only so that the point about to be delivered is the latest one.
  const auto forOutput = [&](double t, const Vector& y, Vector& dydt) {
    model(t, y, dydt);
    ++result.stats.outputEvaluations;
  };
  const OutputFunction& output = options.outputFcn;
  const bool listening = bool(output);
  // Delivers a point; true if the output function asks to stop.
  auto deliver = [&](double t, const Vector& y, OutputFlag flag) {
    if (options.keepPoints) {
      if (result.t.size() == result.t.capacity()) {
        constexpr std::size_t kFirstPoints = 16;
        const std::size_t points = std::max(kFirstPoints, 2 * result.t.capacity());
        if (options.beforeGrowth) {
          options.beforeGrowth(t, (points - result.t.capacity()) * (result.n + 1) * sizeof(double));
        }
        result.t.reserve(points);
        result.y.reserve(points * result.n);
      }
      record(result, t, y);
    }
    ++result.points;
    result.last.assign(y.data(), y.data() + y.size());
    return listening && output(t, y, flag) != 0;
  };

  // The event functions look only at points already delivered.
  EventLocator events(options.events, n, result.stats, result.events);

  // 2. Start, with the slope of the side the first step covers; the last evaluation before
  // "init" is the row's at t0.
  Vector slope(n);  // f at the point about to be delivered, or at a restart
  Vector point(n);  // a Refine point
  model(jumps.sides(piece).at(t0), y0, slope);
  checkSlope(slope, t0);
  double absh = stepper.start(context, t0, y0, slope, hmax, minimumStep(t0));
  if (listening && !model.lastWasAt(rowTime(t0), y0)) forOutput(rowTime(t0), y0, point);
  bool stopped = deliver(t0, y0, OutputFlag::kInit);
  if (events.active()) events.start(t0, jumps.sides(piece).at(t0), y0);
  double t = t0;

  // 3. Steps.
  while (!stopped && t != tf) {
    const double hmin = minimumStep(t);
    if (checked.maxStep < hmin) {
      throw Failure(messages::maxStepBelowMinimum(checked.maxStep, hmin, t));
    }
    // The next jump ahead, if any: a step lands on the highest time of its cluster.
    const bool towardJump = forward ? piece < jumps.inside.size() : piece > 0;
    const double target = towardJump ? jumps.inside[forward ? piece : piece - 1].high : tf;
    const double remaining = std::abs(target - t);

    StepSpan span{};
    span.sides = jumps.sides(piece);
    AttemptResult attempt{};
    PlannedStep plan{};
    double planned = 0;
    for (int number = 1;; ++number) {
      checkStop(options.cancellation);
      planned = std::min(hmax, std::max(hmin, absh));
      plan = planStep(absh, hmin, hmax, remaining);
      const double tNew = plan.lands ? target : t + dir * plan.absh;
      span.t = t;
      span.tNew = tNew;
      span.h = tNew - t;
      span.hmin = hmin;
      span.attempt = number;
      attempt = stepper.attempt(span);
      if (attempt.outcome == AttemptOutcome::kAccepted) break;
      ++result.stats.failedSteps;
      if (std::abs(span.h) <= hmin) failAtMinimumStep(attempt, t, hmin);
      absh = attempt.nextAbsH;
    }
    ++result.stats.steps;
    absh = attempt.nextAbsH;
    stepper.accept();
    t = span.tNew;

    // Refine points, each after an evaluation at exactly that point.
    std::size_t refinePoints = 0;
    for (std::size_t j = 1; j < checked.refine && !stopped; ++j) {
      const double s = double(j) / double(checked.refine);
      stepper.interpolate(s, point);
      const double tau = span.t + s * span.h;
      if (listening) forOutput(span.sides.at(tau), point, slope);
      stopped = deliver(tau, point, OutputFlag::kStep);
      refinePoints = j;
    }
    if (stopped) {
      // The events up to the last point delivered.
      if (events.active()) events.step(stepper, span, checked.refine, refinePoints, false, point);
      break;
    }

    // The step end. At a jump the evaluation at exactly t shows the side that holds from t
    // on; going forward it is also the next step's first stage.
    const Vector& y = stepper.solution();
    const bool landedOnJump = plan.lands && towardJump;
    if (landedOnJump) piece = forward ? piece + 1 : piece - 1;
    if (!model.lastWasAt(rowTime(t), y)) {
      // Going forward from a jump this is also the next step's first slope.
      if (landedOnJump && forward) {
        model(rowTime(t), y, slope);
      } else if (listening) {
        forOutput(rowTime(t), y, slope);
      }
    }
    stopped = deliver(t, y, OutputFlag::kStep);
    if (events.active()) events.step(stepper, span, checked.refine, refinePoints, true, y);

    // 4. Restart at a jump, with the slope of the side the next step covers.
    if (landedOnJump && !stopped) {
      const double side = jumps.sides(piece).at(t);
      if (events.active()) events.jump(t, side, y);
      if (!model.lastWasAt(side, y)) model(side, y, slope);
      checkSlope(slope, t);
      const double cutFrom = std::abs(span.h) < planned ? planned : 0;
      absh = stepper.restart(t, y, slope, hmax, minimumStep(t), cutFrom);
      ++result.stats.restarts;
    }
  }

  // 5. Done.
  if (listening) output(t, stepper.solution(), OutputFlag::kDone);
  return result;
}

}  // namespace zelquin::ode
