// The model's jump times that one integration span needs, found in the sorted list of all
// of them: a run cut into many spans does not hand every span every jump.
#pragma once

#include <vector>

namespace zelquin {

// `times` sorted ascending, finite ones only.
std::vector<double> sortedJumps(std::vector<double> times);

// The jumps of `sorted` (from sortedJumps) that an integration between t0 and tf can meet,
// in ascending order. The integrators look only at jumps within a few of their smallest
// steps of the span, and merge jumps closer together than that step into one; so a span
// needs the jumps inside it and near its ends, and every jump tied to one of those by a
// chain of such close gaps. Both margins are kept wide (kJumpMargin smallest steps), so
// that the exact rule of the integrators does not matter: the ones left out lie farther.
std::vector<double> jumpsOfSpan(const std::vector<double>& sorted, double t0, double tf);

// The margins of jumpsOfSpan, in smallest steps at the span's ends.
inline constexpr double kJumpMargin = 1024;

}  // namespace zelquin
