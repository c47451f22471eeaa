// What a run is told when its tables and the integrator's points reach the memory limit
// during the integration: where it got to, the limit, and what would need fewer rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/memory_budget.h"

namespace zelquin {

struct MemoryLimitReached {
  std::string_view solver;
  bool explicitMethod = false;  // see SolverEntry
  MemoryLimit limit = {};
  double start = 0;          // where the run starts
  double end = 0;            // where it ends
  double reached = 0;        // the time of the point that did not fit
  std::uint64_t rows = 0;    // result rows written so far
  std::uint64_t values = 0;  // values per row, over all result tables
  double maxStep = 0;        // the MaxStep setting
  double refine = 1;         // the Refine setting, as given
};

// The limit, the time reached and the rows written, then what the rows show: a Refine above
// the usual few points per step; steps as short as MaxStep allows (a larger MaxStep may do);
// for an explicit solver, steps so short that the run would need millions of them while
// MaxStep allows longer ones (the problem looks stiff: a stiff solver may do); and always
// what would raise the limit.
std::string memoryLimitMessage(const MemoryLimitReached& facts);

}  // namespace zelquin
