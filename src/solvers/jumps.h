// Jumps of a right-hand side at known times (light switches, the edges of parameter
// windows): how they are grouped, which of them a span meets, and the one-sided time at
// which a step between two of them evaluates the model. Shared by the integrators' driver
// and the boundary-value solver's mesh.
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
