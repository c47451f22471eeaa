// The integrators' common interface: the call form, the options and the output protocol.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace zelquin::ode {

// Notices to the output function: kInit once at the start of a call (before any step),
// kStep once per delivered point (exactly one time each), kDone once at the end.
enum class OutputFlag { kInit, kStep, kDone };

// dydt = f(t, y). May throw Failure, which leaves the integrator unchanged.
using RightHandSide = std::function<void(double t, const Vector& y, Vector& dydt)>;

// Called with the time and state of the notice; a non-zero result stops the integration.
// For kInit, t is the start time; for kDone, t is the time reached.
using OutputFunction = std::function<int(double t, const Vector& y, OutputFlag flag)>;

// Integrator options. An unset option takes the suite's default; a set one is checked
// before the integration starts (NaN or non-positive tolerances and step bounds fail).
struct OdeOptions {
  std::optional<double> relTol;   // default 1e-3; raised to 100 eps when below
  std::optional<double> absTol;   // default 1e-6, for every component
  std::optional<double> maxStep;  // default |tf - t0| / 10; infinity means no limit
  std::optional<double> refine;   // default 4 for ode45, 1 otherwise; below 1 or NaN acts as 1
  OutputFunction outputFcn;       // may be empty
  // Times at which f jumps (any order, duplicates allowed). No step straddles one that lies
  // strictly inside the span; the driver ends a step exactly there and starts afresh.
  std::vector<double> breakpoints;
};

// Work counts of one call.
struct OdeStats {
  std::size_t steps = 0;           // accepted steps
  std::size_t failedSteps = 0;     // rejected attempts
  std::size_t evaluations = 0;     // calls of f, output evaluations included
  std::size_t jacobians = 0;       // Jacobians formed
  std::size_t decompositions = 0;  // LU factorisations
  std::size_t solves = 0;          // linear solves
};

struct OdeResult {
  std::vector<double> t;  // the start time, then every delivered time, in order
  std::vector<double> y;  // row-major: row k (n values) is the state at t[k]
  std::size_t n = 0;      // state dimension
  OdeStats stats;

  std::size_t rows() const { return t.size(); }
  Vector row(std::size_t k) const {
    return Eigen::Map<const Vector>(y.data() + k * n, Eigen::Index(n));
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

}  // namespace zelquin::ode
