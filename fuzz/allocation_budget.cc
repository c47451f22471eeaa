// Replaces the global operator new and delete (the plain, array and nothrow forms; the
// aligned ones keep the sanitizer's) with malloc and free, counted against the open budget
// by the sizes the allocator reports.
#include "allocation_budget.h"

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace zelquin::fuzz {
namespace {

// The counters are shared by the whole process and start from constants, so allocations made
// before main find the budget closed.
bool open = false;
bool refused = false;
std::size_t ceiling = 0;
std::int64_t held = 0;  // since the opening; below 0 when older memory was freed
std::int64_t peakHeld = 0;

void* allocate(std::size_t size) {
  // The check uses the requested size but the count below adds the usable size, so held can end
  // above the ceiling: with a ceiling of 100 and 90 held, a request for 10 passes, and a block
  // reporting 24 brings held to 114.
  if (open && !refused &&
      held + static_cast<std::int64_t>(size) > static_cast<std::int64_t>(ceiling)) {
    refused = true;
    throw std::bad_alloc();
  }
  // malloc(0) may return null, which would look like a failure here.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  if (open) {
    held += static_cast<std::int64_t>(malloc_usable_size(p));
    if (held > peakHeld) peakHeld = held;
  }
  return p;
}

// A refusal here also sets refused, using up the single refusal.
void* allocateOrNull(std::size_t size) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void deallocate(void* p) noexcept {
  if (p == nullptr) return;
  // The size must be read before the free, and by the same measure as in allocate, so that a
  // block's two entries cancel.
  if (open) held -= static_cast<std::int64_t>(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

AllocationBudget::AllocationBudget(std::size_t bytes) {
  open = true;
  refused = false;
  ceiling = bytes;
  held = 0;
  peakHeld = 0;
}

AllocationBudget::~AllocationBudget() { open = false; }

bool AllocationBudget::exhausted() const { return refused; }

// The cast cannot wrap, as peakHeld starts at 0 and only rises.
std::size_t AllocationBudget::peak() const { return static_cast<std::size_t>(peakHeld); }

AllocationBudget::Pause::Pause() : wasOpen_(open) { open = false; }

// Restoring the saved value keeps an inner pause from ending an outer one.
AllocationBudget::Pause::~Pause() { open = wasOpen_; }

}  // namespace zelquin::fuzz

void* operator new(std::size_t size) { return zelquin::fuzz::allocate(size); }
void* operator new[](std::size_t size) { return zelquin::fuzz::allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return zelquin::fuzz::allocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return zelquin::fuzz::allocateOrNull(size);
}
void operator delete(void* p) noexcept { zelquin::fuzz::deallocate(p); }
void operator delete[](void* p) noexcept { zelquin::fuzz::deallocate(p); }
void operator delete(void* p, std::size_t) noexcept { zelquin::fuzz::deallocate(p); }
void operator delete[](void* p, std::size_t) noexcept { zelquin::fuzz::deallocate(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { zelquin::fuzz::deallocate(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { zelquin::fuzz::deallocate(p); }
