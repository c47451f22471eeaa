// The heap of the benchmark program counted: operator new replaced, and malloc, calloc and
// realloc wrapped by the linker (bench/CMakeLists.txt links with --wrap for them), so that
// the storage Eigen takes with malloc counts too.
#include "allocation_count.h"

#include <cstdlib>
#include <new>

// The names are the linker's: --wrap=malloc sends the program's calls of malloc to
// __wrap_malloc and makes __real_malloc the C library's.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
void* __real_malloc(std::size_t bytes);
void* __real_calloc(std::size_t count, std::size_t bytes);
void* __real_realloc(void* p, std::size_t bytes);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace zelquin {
namespace {

// The benchmarks run on one thread: a plain count costs the allocations nothing measurable.
std::size_t allocations = 0;

void* allocate(std::size_t bytes) {
  ++allocations;
  if (void* p = __real_malloc(bytes == 0 ? 1 : bytes)) return p;
  throw std::bad_alloc();
}

void* allocateAligned(std::size_t bytes, std::align_val_t alignment) {
  ++allocations;
  const std::size_t a = static_cast<std::size_t>(alignment);
  const std::size_t rounded = (bytes + a - 1) / a * a;
  if (void* p = std::aligned_alloc(a, rounded == 0 ? a : rounded)) return p;
  throw std::bad_alloc();
}

}  // namespace

std::size_t allocationCount() { return allocations; }

}  // namespace zelquin

// NOLINTBEGIN(bugprone-reserved-identifier): the linker's names, as above
extern "C" {
void* __wrap_malloc(std::size_t bytes) {
  ++zelquin::allocations;
  return __real_malloc(bytes);
}
void* __wrap_calloc(std::size_t count, std::size_t bytes) {
  ++zelquin::allocations;
  return __real_calloc(count, bytes);
}
void* __wrap_realloc(void* p, std::size_t bytes) {
  ++zelquin::allocations;
  return __real_realloc(p, bytes);
}
}
// NOLINTEND(bugprone-reserved-identifier)

void* operator new(std::size_t bytes) { return zelquin::allocate(bytes); }
void* operator new[](std::size_t bytes) { return zelquin::allocate(bytes); }
void* operator new(std::size_t bytes, std::align_val_t a) {
  return zelquin::allocateAligned(bytes, a);
}
void* operator new[](std::size_t bytes, std::align_val_t a) {
  return zelquin::allocateAligned(bytes, a);
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return zelquin::allocate(bytes);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return zelquin::allocate(bytes);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
