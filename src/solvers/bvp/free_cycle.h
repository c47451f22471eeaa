// The periodic orbit of an autonomous system y' = f(y) whose period is not known: bvp4c with
// the period as an unknown parameter.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/cancellation.h"
#include "platform/types.h"
#include "solvers/bvp_solver.h"

namespace zelquin::bvp {

// How a search for a cycle ended, as the limit-cycle search reports it: a cycle, a solve
// that returned without meeting its tolerance, or one that failed.
enum class CycleOutcome { kFound, kNotConverged, kNotFound };

struct FreeCycleOptions {
  double relTol = 1e-3;
  double absTol = 1e-6;     // every component
  std::size_t nMax = 1000;  // the most mesh points refinement may make
  // As BvpOptions::beforeGrowth: told the bytes before the solver's storage grows; may throw
  // Failure, which ends the search as not found.
  std::function<void(std::size_t bytes)> beforeGrowth;
  // Checked in every Newton iteration, as BvpOptions::cancellation: a stop asked ends the
  // search with Stopped, which is no outcome of it.
  const Cancellation* cancellation = nullptr;
};

struct FreeCycle {
  CycleOutcome outcome = CycleOutcome::kNotFound;
  // Why the cycle was not found: the solver's warning (not converged) or failure (not
  // found); empty when found.
  std::string message;
  // Found: the mesh, in the seed's time, from the start of the seed's last period over one
  // period T, and the states there (n x t.size()). Otherwise that last period of the seed
  // as it was used.
  std::vector<double> t;
  Matrix y;
  double period = 0;  // found: T; otherwise the guess
  BvpStats stats;
};

// The cycle of y' = f(t, y), an f that does not depend on t (called with the time along
// the cycle all the same), and its period T, from a seed (times t, increasing, and states y,
// n x t.size(): typically a run that has settled near the cycle) and a guess of T.
//
// The seed's last `period` hours are the first guess: time is scaled by T onto [0, 1], where
// y' = T f(y) with T unknown, the periodic conditions y(0) = y(1), and one phase condition
// that picks one of the cycle's time shifts. The phase condition is the Poincare section
// through the seed's first state y~ of that period, normal to the flow there:
//   n . (y(0) - y~) = 0, n = f(y~) in the components whose slope changes sign over the
// seed's period (all of f when none does).
// It is linear, a condition on y(0) alone (the rows of the boundary conditions hold it; an
// integral condition, such as the one continuation codes use, would need an extra
// component and a smooth reference), and the start it picks moves as little as the seed's
// own start allows, wherever on the orbit that start lies; a condition that puts an
// extremum of one component at the start needs a seed that starts near one, and is
// degenerate for a component that hardly moves. Components that do not oscillate in the
// seed (a level still relaxing towards its value on the cycle, an inert one) are left out
// of the normal: they carry no phase, and with them in it Newton can close the seed's
// drift by shrinking the period to nothing (T = 0 with a constant y solves the equations
// too; such an end is reported as not found). The residual is measured on [0, 1]: over
// one period, not per hour.
//
// `jacobian` (df/dy; may be empty: finite differences) gives the Newton matrix its blocks,
// and f itself the period's column. Throws Failure for a call that cannot be searched: a
// seed not of one column per time or of fewer than two, times that are not finite or turn
// back, a period that is not positive and finite, one longer than the seed, or one lost in
// the rounding of the seed's last time. Everything that happens in the search is its
// outcome, with the message.
FreeCycle freeCycle(const RightHandSide& f, const JacobianFunction& jacobian,
                    const std::vector<double>& t, const Matrix& y, double period,
                    const FreeCycleOptions& options);

}  // namespace zelquin::bvp
