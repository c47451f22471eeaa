// The heap of one job in process, as operator new sees it: the most it held at once, and a
// backstop that refuses (with std::bad_alloc, once) the allocation that would take it past
// a ceiling. Allocations after a refusal succeed again, so that the program can report the
// failure. Counts every operator new of the process, so a budget is opened only around the
// job itself; memory taken before the opening and freed during it counts as given back.
#pragma once

#include <cstddef>

namespace zelquin::fuzz {

class AllocationBudget {
 public:
  explicit AllocationBudget(std::size_t ceiling);
  ~AllocationBudget();
  AllocationBudget(const AllocationBudget&) = delete;
  AllocationBudget& operator=(const AllocationBudget&) = delete;

  // Whether an allocation was refused.
  bool exhausted() const;
  // The most bytes held at once since the opening.
  std::size_t peak() const;

  // While one lives, allocations are neither counted nor refused, nor are their frees: for
  // memory that is not the job's (the bytes of files written to a disk in memory).
  class Pause {
   public:
    Pause();
    ~Pause();
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

   private:
    bool wasOpen_;
  };
};

}  // namespace zelquin::fuzz
