// Cutting [0, tmax] into integration spans at the state perturbation times.
#pragma once

#include <vector>

#include "entry/run_state.h"

namespace zelquin {

std::vector<TimeSpan> buildTimeSpans(const std::vector<StatePerturbation>& perturbations,
                                     double tmax);

}  // namespace zelquin
