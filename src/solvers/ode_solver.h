// The integrators' common interface: the call form, the options and the output protocol.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/cancellation.h"
#include "platform/types.h"

namespace zelquin::ode {

// Notices to the output function: kInit once at the start of a call (before any step),
// kStep once per delivered point (exactly one time each), kDone once at the end.
enum class OutputFlag { kInit, kStep, kDone };

// dydt = f(t, y). May throw Failure, which leaves the integrator unchanged.
using RightHandSide = std::function<void(double t, const Vector& y, Vector& dydt)>;

// Called with the time and state of the notice; a non-zero result stops the integration
// (the call returns the points delivered so far). For kInit, t is the start time; for
// kDone, t is the time reached. Before kInit and before every kStep the integrator's latest
// evaluation of f was at exactly that (t, y), so whatever f leaves behind belongs to the
// point delivered; with Refine k, each step delivers k - 1 interpolated points at
// t_n + (j/k) h, then its end. Without an output function no evaluation is made for output.
using OutputFunction = std::function<int(double t, const Vector& y, OutputFlag flag)>;

// dfdy = the Jacobian of f with respect to y at (t, y), n x n. May throw Failure.
using JacobianFunction = std::function<void(double t, const Vector& y, Matrix& dfdy)>;

// An event function g(t, y), whose zero crossings the integration locates. It is called
// only after the point that ends a step has been delivered, never between an evaluation of
// f and the point it belongs to, so nothing it leaves behind shows in a delivered point;
// it must not change what f computes. t lies on the side of a jump of f that the step
// covers (as f's own evaluations in the step do), y comes from the step's continuous
// extension. May throw Failure, which ends the call.
using EventFunction = std::function<double(double t, const Vector& y)>;

// Which sign changes of an event function count, in time, whichever way the integration
// goes (a peak of g's integral is a falling crossing of g, going backward too).
enum class EventDirection {
  kRising,   // below zero before the crossing, above it after
  kFalling,  // above zero before, below it after
  kEither,
};

struct Event {
  EventFunction g;
  EventDirection direction = EventDirection::kEither;
};

// A located crossing. Events never stop the integration.
struct EventHit {
  double t;           // the crossing time
  std::size_t index;  // of the event in OdeOptions::events
  bool rising;        // below zero before t, above it after
  Vector y;           // the solution at t
};

// Integrator options. An unset option takes the suite's default; a set one is checked
// before the integration starts (NaN or non-positive tolerances and step bounds fail).
struct OdeOptions {
  std::optional<double> relTol;   // default 1e-3; raised to 100 eps when below
  std::optional<double> absTol;   // default 1e-6, for every component
  std::optional<double> maxStep;  // default |tf - t0| / 10; infinity means no limit
  // Points per step: default 4 for ode45, 1 otherwise; below 1 (-Inf too) or NaN acts as 1,
  // a fraction is truncated; +Inf (or 2^31 and more) fails.
  std::optional<double> refine;
  OutputFunction outputFcn;  // may be empty
  // The Jacobian for the implicit integrators; empty: finite differences of f.
  JacobianFunction jacobian;
  // Times at which f jumps, its value at a jump being the one from the jump on (any order,
  // duplicates and times outside the span allowed). No step straddles one: a step ends
  // exactly at each jump inside the span, the stages of the step below a jump evaluate f
  // just below it, and the point delivered at the jump shows f from the jump on. Jumps
  // closer together than the smallest step count as one, at the latest of them.
  std::vector<double> breakpoints;
  // Whether every delivered point is kept in the result (t and y); without, the result
  // holds only their count and the last one, for a caller whose output function keeps what
  // it needs of each point.
  bool keepPoints = true;
  // The storage of the kept points doubles when it is full, and first calls this with the time of
  // the point about to be stored and the bytes that the storage is about to add (while its points
  // move, it briefly holds its old bytes too, as many as it adds). It may throw Failure, which ends
  // the call: how a caller bounds the memory of a call. Empty: the storage grows as long as the
  // machine gives memory.
  std::function<void(double t, std::size_t bytes)> beforeGrowth;
  // Zero crossings to locate. The integration looks at every g at the start, at each
  // Refine point and step end, and on both sides of a jump of f. A crossing is a change
  // between opposite signs of two looks, a look at exactly 0 taking no sign: g that comes
  // back from 0 to the sign it had does not cross; g that goes on to the other sign crosses
  // at the first look that gave 0, counted once. Between two looks within a step, the
  // crossing is found on the step's continuous extension by Brent's method, to within two
  // units in the last place of the step's times (the time reported is on the side of the
  // new sign); between the two sides of a jump it is the jump's time. A g that changes sign
  // twice between two looks shows no crossing there, and a zero at the start or the end,
  // with no look on its other side, none; and no look is made past the last point delivered
  // when the output function stops the call. A g that gives NaN (no sign) ends the call.
  // The events change nothing else: every step, every delivered point and every count but
  // eventEvaluations is the same with and without them, and without any nothing is spent
  // on them.
  std::vector<Event> events;
  // A stop asked from outside the call, checked before every attempted step: once it is
  // asked, the call ends there with Stopped. Null: the call cannot be stopped.
  const Cancellation* cancellation = nullptr;
};

// Work counts of one call.
struct OdeStats {
  std::size_t steps = 0;        // accepted steps
  std::size_t failedSteps = 0;  // rejected attempts
  std::size_t evaluations = 0;  // calls of f, output evaluations included
  // Of those, the calls made only so that a delivered point is the latest evaluation (a
  // Refine point, or a step end where the method's last look was elsewhere).
  std::size_t outputEvaluations = 0;
  std::size_t jacobians = 0;         // Jacobians formed
  std::size_t decompositions = 0;    // LU factorisations
  std::size_t solves = 0;            // linear solves
  std::size_t restarts = 0;          // fresh starts at jumps of the model
  std::size_t eventEvaluations = 0;  // calls of the event functions
};

struct OdeResult {
  // With keepPoints: the start time, then every delivered time, in order; else empty.
  std::vector<double> t;
  std::vector<double> y;     // row-major: row k (n values) is the state at t[k]; as t
  std::size_t n = 0;         // state dimension
  std::size_t points = 0;    // the points delivered, the start included, kept or not
  std::vector<double> last;  // the state of the last point delivered (n values)
  // The crossings of OdeOptions::events, in the order of the integration (by time, going
  // backward by falling time); those at one time by event index.
  std::vector<EventHit> events;
  OdeStats stats;

  std::size_t rows() const { return points; }
  // Row k of the kept points.
  Vector row(std::size_t k) const {
    return Eigen::Map<const Vector>(y.data() + k * n, Eigen::Index(n));
  }
  Vector lastRow() const {
    return Eigen::Map<const Vector>(last.data(), Eigen::Index(last.size()));
  }
};

// Every integrator has this form: (t, y) = solver(f, [t0 tf], y0, options). tf < t0
// integrates backward; tf == t0 fails. Failures (options, a step below the minimum, a
// derivative that stays non-finite) throw Failure with a message that gives the time reached.
using OdeSolverFunction = OdeResult (*)(const RightHandSide& f, double t0, double tf,
                                        const Vector& y0, const OdeOptions& options);

OdeResult ode45(const RightHandSide& f, double t0, double tf, const Vector& y0,
                const OdeOptions& options);
OdeResult ode23(const RightHandSide& f, double t0, double tf, const Vector& y0,
                const OdeOptions& options);
OdeResult ode113(const RightHandSide& f, double t0, double tf, const Vector& y0,
                 const OdeOptions& options);
// Stiff: the modified Rosenbrock pair (2,3); uses options.jacobian when given.
OdeResult ode23s(const RightHandSide& f, double t0, double tf, const Vector& y0,
                 const OdeOptions& options);
// Stiff: the numerical differentiation formulas of orders 1 to 5; uses options.jacobian when
// given.
OdeResult ode15s(const RightHandSide& f, double t0, double tf, const Vector& y0,
                 const OdeOptions& options);
OdeResult ode23t(const RightHandSide& f, double t0, double tf, const Vector& y0,
                 const OdeOptions& options);
OdeResult ode23tb(const RightHandSide& f, double t0, double tf, const Vector& y0,
                  const OdeOptions& options);

}  // namespace zelquin::ode
