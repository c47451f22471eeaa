// The allocations of the benchmark program: a count that a benchmark reads before and after
// the work it measures.
#pragma once

#include <cstddef>

namespace zelquin {

// The heap blocks asked for since the program started: every operator new, and every
// malloc, calloc and realloc of the program's own code (Eigen's storage is malloc'ed inline).
std::size_t allocationCount();

}  // namespace zelquin
