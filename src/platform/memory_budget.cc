// The run's memory budget: the refusal text, sizes as messages show them, and what the
// process's resource limits leave.
#include "platform/memory_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "platform/failure.h"

namespace zelquin {
namespace {

// Of what a resource limit leaves, the share kept back for memory that no budget counts: the
// allocator's free blocks not yet returned, per-evaluation vectors, the writers' buffers.
constexpr std::uint64_t kMarginDivisor = 4;
constexpr std::uint64_t kSmallestMargin = 16 * MemoryBudget::kMegabyte;

// What the limit on `resource` leaves beyond the `inUse` bytes already counted against it.
std::uint64_t leftUnder(int resource, std::uint64_t inUse) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return MemoryBudget::kUnlimited;
  }
  const std::uint64_t cap = limit.rlim_cur;
  const std::uint64_t rest = cap > inUse ? cap - inUse : 0;
  const std::uint64_t margin = std::max(rest / kMarginDivisor, kSmallestMargin);
  return rest > margin ? rest - margin : 0;
}

}  // namespace

MemoryBudget::Refusal MemoryBudget::exchangeRefusal(Refusal refusal) {
  std::swap(account_->refusal, refusal);
  return refusal;
}

void MemoryBudget::Account::charge(std::uint64_t bytes, std::uint64_t briefly) {
  const std::uint64_t room = held < limit ? limit - held : 0;
  if (bytes <= room && briefly <= room - bytes) {
    held += bytes;
    return;
  }
  if (refusal) throw Failure(refusal(limit));
  throw Failure("The run needs more memory than its limit of " + megabytesText(limit) + ".");
}

std::string megabytesText(std::uint64_t bytes) {
  const std::uint64_t whole = bytes / MemoryBudget::kMegabyte;
  if (bytes % MemoryBudget::kMegabyte == 0 || whole >= 100) return std::to_string(whole) + " MB";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB",
                static_cast<double>(bytes) / static_cast<double>(MemoryBudget::kMegabyte));
  return text;
}

std::uint64_t addressSpaceLeft() {
  // /proc/self/statm: total size, resident, shared, text, library, data + stack, dirty pages.
  std::uint64_t size = 0;
  std::uint64_t data = 0;
  std::uint64_t ignored = 0;
  std::ifstream statm("/proc/self/statm");
  statm >> size >> ignored >> ignored >> ignored >> ignored >> data;
  if (!statm) size = data = 0;
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::uint64_t pageBytes = page > 0 ? static_cast<std::uint64_t>(page) : 4096;
  return std::min(leftUnder(RLIMIT_AS, bytesOf(size, pageBytes)),
                  leftUnder(RLIMIT_DATA, bytesOf(data, pageBytes)));
}

}  // namespace zelquin
