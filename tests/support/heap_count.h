// The heap allocations of a test binary, counted: every operator new (replaced in
// heap_count.cc) and every malloc, calloc and realloc of the code linked into the binary
// (wrapped by the linker, zelquin_count_heap in tests/CMakeLists.txt), which is how Eigen
// takes its storage.
#pragma once

#include <cstddef>

namespace zelquin::testing {

// The allocations since the process started.
std::size_t heapAllocations();

}  // namespace zelquin::testing
