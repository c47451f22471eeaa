// Jumps of a right-hand side at known times (light switches, the edges of parameter
// windows): how they are grouped, which of them a span meets, and the one-sided time at
// which a step between two of them evaluates the model. Shared by the integrators' driver
// and the boundary-value solver's mesh.
//
// Where jumps are handled, and why. The model's lookups are right-continuous (the value at
// a jump is the one from the jump on), and no formula of a solver may straddle a jump:
// - model/perturbations.cc (modelBreakpoints): the times at which the inputs really change,
//   the light schedule's switches and the edges of the parameter windows that act.
// - engine/span_jumps.cc: sorted once; each span gets only the jumps it can meet, within
//   the smallest step of its ends (minimumStep below), as the integrators take them.
// - engine/solver_dispatch.cc: hands them to the integrator of each span as breakpoints.
// - engine/limit_cycle_search.cc: a jump at the end of the seed's range belongs to what
//   follows it, so the model is asked just below the end there.
// - here: jumps closer than the smallest step are one cluster; a span's clusters near its
//   ends merge into them; a step between two clusters evaluates on its own side (JumpSides).
// - solvers/integrator_driver.cc: each step lands exactly on the next cluster, the point
//   delivered there shows the side from the jump on, and the stepper restarts on that side.
// - the steppers' restart: ode45, ode23, ode23s and ode23tb go on with their step
//   (StepController::afterJump), ode23t with at most a fresh first-step guess, ode113 and
//   ode15s afresh at order 1; the stiff methods form their Jacobian afresh.
// - solvers/bvp/seed_mesh.cc and collocation.cc: bvp4c makes each jump a mesh node with a
//   side on each hand, the left one evaluated at the double just below the node.
// - model/schedules.h and model/parameter_windows.h: the model keeps what its lookups found
//   between the times at which the answer can change, and answers from that while no
//   evaluation lies across such a time and the cursor stands where the lookup left it; it
//   is then what the walk of every evaluation would give, with the cursor where the walk
//   would leave it. The lookups check both themselves, per evaluation, so that holds for
//   every caller and either direction of time. Those times are the schedule's row times
//   (the light's include rows that change nothing, the temperature's are no jumps at all)
//   and the windows' ends, a superset of the jumps here.
//
// Margins. One closeness margin serves the integrators and the engine: the smallest step,
// 16 units in the last place of t. The mesh of bvp4c has its own, the shortest interval it
// may divide (1000 eps times the range's largest magnitude): a jump closer than that to an
// end of the range or to the jump before it makes no node, since the interval between them
// could never be divided.
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

namespace zelquin::ode {

// The smallest step size allowed at t: 16 units in the last place of t.
double minimumStep(double t);

// Jumps closer together than the smallest step count as one: a step lands on the highest
// (no step can fit between them) and a step below them looks below the lowest.
struct JumpCluster {
  double low;
  double high;
};

// The finite times of `times`, sorted and grouped into clusters (ascending).
std::vector<JumpCluster> clusterJumps(const std::vector<double>& times);

// Which side of its jumps a step sees. The lookups of the model are right-continuous (the
// value at a jump is the one that holds from it on), so a step that lies between two jumps
// evaluates the model at `floor` for every time below floor (a jump merged into the step's
// lower end from above it), and just below `ceiling` for every time at or above ceiling
// (the step ends at that jump or at a span end just above it). No jump: -Inf and +Inf.
struct JumpSides {
  double floor = -std::numeric_limits<double>::infinity();
  double ceiling = std::numeric_limits<double>::infinity();

  double at(double tau) const {
    if (tau >= ceiling) return below(ceiling);
    return tau < floor ? floor : tau;
  }
  // The largest time below t.
  static double below(double t);
};

// The jumps a span [lower, upper] meets, in ascending order of time, whichever way it is
// integrated. Clusters within the smallest step of an end are merged into that end (several
// of them into the one nearest the inside); the rest lie strictly inside.
struct SpanJumps {
  std::vector<JumpCluster> inside;
  double atLower = -std::numeric_limits<double>::infinity();  // highest jump merged there
  double atUpper = std::numeric_limits<double>::infinity();   // lowest jump merged there

  // The pieces between the jumps, numbered 0 (from the lower end) to inside.size() (to the
  // upper end), and the sides a step within piece p sees.
  JumpSides sides(std::size_t piece) const {
    return {piece == 0 ? atLower : inside[piece - 1].high,
            piece == inside.size() ? atUpper : inside[piece].low};
  }
};

SpanJumps jumpsInSpan(const std::vector<double>& times, double lower, double upper);

}  // namespace zelquin::ode
