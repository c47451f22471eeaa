// Replaces the global operator new and delete (the plain, array and nothrow forms; the
// aligned ones keep the sanitizer's) with malloc and free, counted against the open budget.
#include "allocation_budget.h"

#include <cstdlib>
#include <new>

namespace zelquin::fuzz {
namespace {

bool open = false;
bool refused = false;
std::size_t left = 0;

void* allocate(std::size_t size) {
  if (open && !refused) {
    if (size > left) {
      refused = true;
      throw std::bad_alloc();
    }
    left -= size;
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* allocateOrNull(std::size_t size) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

AllocationBudget::AllocationBudget(std::size_t bytes) {
  open = true;
  refused = false;
  left = bytes;
}

AllocationBudget::~AllocationBudget() { open = false; }

bool AllocationBudget::exhausted() const { return refused; }

}  // namespace zelquin::fuzz

void* operator new(std::size_t size) { return zelquin::fuzz::allocate(size); }
void* operator new[](std::size_t size) { return zelquin::fuzz::allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return zelquin::fuzz::allocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return zelquin::fuzz::allocateOrNull(size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
