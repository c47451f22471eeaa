// Grouping the jumps of a right-hand side and placing them in a span.
#include "solvers/jumps.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace zelquin::ode {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMinimumStepUlps = 16;

}  // namespace

double minimumStep(double t) {
  const double magnitude = std::abs(t);
  // The next double above a finite magnitude is the one whose bits follow its own (what
  // std::nextafter gives, without the call the driver would make at every step).
  const double next = magnitude < kInf
                          ? std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) + 1)
                          : std::nextafter(magnitude, kInf);
  return kMinimumStepUlps * (next - magnitude);
}

double JumpSides::below(double t) { return std::nextafter(t, -kInf); }

std::vector<JumpCluster> clusterJumps(const std::vector<double>& times) {
  std::vector<double> sorted;
  sorted.reserve(times.size());
  for (const double b : times) {
    if (std::isfinite(b)) sorted.push_back(b);
  }
  std::sort(sorted.begin(), sorted.end());
  std::vector<JumpCluster> clusters;
  for (const double b : sorted) {
    if (!clusters.empty() && b - clusters.back().high <= minimumStep(clusters.back().high)) {
      clusters.back().high = b;
    } else {
      clusters.push_back({b, b});
    }
  }
  return clusters;
}

SpanJumps jumpsInSpan(const std::vector<double>& times, double lower, double upper) {
  const double nearLower = minimumStep(lower);
  const double nearUpper = minimumStep(upper);
  SpanJumps jumps;
  for (const JumpCluster& c : clusterJumps(times)) {
    if (c.high < lower - nearLower || c.low > upper + nearUpper) continue;  // outside
    if (c.high >= upper - nearUpper) {
      // At the upper end: the step next to it looks below the lowest of these jumps.
      jumps.atUpper = std::min(jumps.atUpper, c.low);
    } else if (c.low <= lower + nearLower) {
      // At the lower end: the step next to it sees the model from the highest of them on.
      jumps.atLower = std::max(jumps.atLower, c.high);
    } else {
      jumps.inside.push_back(c);
    }
  }
  return jumps;
}

}  // namespace zelquin::ode
