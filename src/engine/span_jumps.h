// The model's jump times that one integration span needs, found in the sorted list of all
// of them: a run cut into many spans does not hand every span every jump.
#pragma once

#include <vector>

namespace zelquin {

// `times` sorted ascending, finite ones only.
std::vector<double> sortedJumps(std::vector<double> times);

// The jumps of `sorted` (from sortedJumps) that an integration between t0 and tf can meet,
// in ascending order. The integrators look only at jumps within their smallest step
// (ode::minimumStep) of the span's ends, and merge jumps no farther apart than that step
// into one (solvers/jumps.h); so a span needs the jumps inside it and within that step of
// its ends, and every jump tied to one of those by a chain of such close gaps. The margin
// here is that same step, so the integrator sees every jump it would take from the whole
// list, and no other.
std::vector<double> jumpsOfSpan(const std::vector<double>& sorted, double t0, double tf);

}  // namespace zelquin
