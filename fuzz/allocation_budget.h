// A memory budget for one job in process: while a budget is open, the allocation that
// would take the job's allocations (counted from the opening, frees not subtracted) past
// the budget throws std::bad_alloc, once; allocations after it succeed again, so that the
// program can report the failure. Counts every operator new of the process, so a budget
// is opened only around the job itself.
#pragma once

#include <cstddef>

namespace zelquin::fuzz {

class AllocationBudget {
 public:
  explicit AllocationBudget(std::size_t bytes);
  ~AllocationBudget();
  AllocationBudget(const AllocationBudget&) = delete;
  AllocationBudget& operator=(const AllocationBudget&) = delete;

  // Whether an allocation was refused.
  bool exhausted() const;
};

}  // namespace zelquin::fuzz
