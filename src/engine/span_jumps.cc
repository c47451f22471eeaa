// Jump times by span: a binary search for the span's ends, widened along chains of close
// jumps.
#include "engine/span_jumps.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "solvers/jumps.h"

namespace zelquin {
namespace {

// The widest gap between two jumps that the integrators merge, and between a span's end and
// a jump that they merge into it, near t.
double closeGap(double t) { return ode::minimumStep(t); }

}  // namespace

std::vector<double> sortedJumps(std::vector<double> times) {
  times.erase(
      std::remove_if(times.begin(), times.end(), [](double t) { return !std::isfinite(t); }),
      times.end());
  std::sort(times.begin(), times.end());
  return times;
}

std::vector<double> jumpsOfSpan(const std::vector<double>& sorted, double t0, double tf) {
  const double lower = std::min(t0, tf);
  const double upper = std::max(t0, tf);
  // A span with an end that is not finite is refused by the integrator; it needs none.
  if (!std::isfinite(lower) || !std::isfinite(upper)) return {};
  auto first = std::lower_bound(sorted.begin(), sorted.end(), lower - closeGap(lower));
  auto last = std::upper_bound(first, sorted.end(), upper + closeGap(upper));
  if (first == last) return {};
  // Jumps tied to the first or the last one by close gaps may merge with them.
  while (first != sorted.begin() && *first - *(first - 1) <= closeGap(*(first - 1))) --first;
  while (last != sorted.end() && *last - *(last - 1) <= closeGap(*(last - 1))) ++last;
  return {first, last};
}

}  // namespace zelquin
