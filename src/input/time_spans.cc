// The integration spans: a new span begins at every state perturbation time, so that the
// perturbation can be applied between two integrations.
#include "input/time_spans.h"

namespace zelquin {

std::vector<TimeSpan> buildTimeSpans(const std::vector<StatePerturbation>& perturbations,
                                     double tmax) {
  if (perturbations.empty()) return {{0, tmax}};
  // Times are taken in file order, unsorted; every comparison is exact.
  std::vector<TimeSpan> timespans;
  const double first = perturbations.front().time;
  if (first > 0) timespans.push_back({0, first});
  for (std::size_t k = 0; k + 1 < perturbations.size(); ++k) {
    const double T = perturbations[k].time;
    const double next = perturbations[k + 1].time;
    if (T != next) timespans.push_back({T, next});
  }
  const double last = perturbations.back().time;
  if (last < tmax) timespans.push_back({last, tmax});
  return timespans;
}

}  // namespace zelquin
