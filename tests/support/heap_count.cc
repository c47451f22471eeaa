// Counting the heap allocations: operator new in all its plain forms goes to malloc, and
// malloc, calloc and realloc reach the C library through the linker's wrappers
// (-Wl,--wrap=malloc: every call of malloc in the binary's own objects and static libraries
// calls __wrap_malloc, which calls the real one as __real_malloc). The sanitizers' malloc
// stays the one that serves them.
#include "support/heap_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

// NOLINTBEGIN(bugprone-reserved-identifier): the names the linker gives the wrappers.
extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* p, std::size_t size);
void* __wrap_malloc(std::size_t size);
void* __wrap_calloc(std::size_t count, std::size_t size);
void* __wrap_realloc(void* p, std::size_t size);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace zelquin::testing {
namespace {

std::atomic<std::size_t> allocations{0};

void* allocate(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

std::size_t heapAllocations() { return allocations.load(std::memory_order_relaxed); }

}  // namespace zelquin::testing

extern "C" {
void* __wrap_malloc(std::size_t size) {
  zelquin::testing::allocations.fetch_add(1, std::memory_order_relaxed);
  return __real_malloc(size);
}
void* __wrap_calloc(std::size_t count, std::size_t size) {
  zelquin::testing::allocations.fetch_add(1, std::memory_order_relaxed);
  return __real_calloc(count, size);
}
void* __wrap_realloc(void* p, std::size_t size) {
  zelquin::testing::allocations.fetch_add(1, std::memory_order_relaxed);
  return __real_realloc(p, size);
}
}

void* operator new(std::size_t size) { return zelquin::testing::allocate(size); }
void* operator new[](std::size_t size) { return zelquin::testing::allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
