// The run's memory budget: the refusal text, sizes as messages show them, and what the
// process's resource limits leave.
#include "platform/memory_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>

#include "platform/failure.h"
#include "platform/messages.h"

namespace zelquin {
namespace {

// Of what a resource limit leaves, the share kept back for memory that no budget counts: the
// allocator's free blocks not yet returned, per-evaluation vectors, the writers' buffers.
constexpr std::uint64_t kMarginDivisor = 4;
constexpr std::uint64_t kSmallestMargin = 16 * MemoryBudget::kMegabyte;

// What the limit on `resource` leaves beyond the `inUse` bytes already counted against it,
// as a limit of that origin.
MemoryLimit leftUnder(int resource, MemoryLimit::Origin origin, std::uint64_t inUse) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return MemoryLimit{MemoryBudget::kUnlimited};
  }
  const std::uint64_t cap = limit.rlim_cur;
  return MemoryLimit{roomUnder(cap, inUse), origin, 0, cap};
}

}  // namespace

MemoryBudget::Refusal MemoryBudget::exchangeRefusal(Refusal refusal) {
  std::swap(account_->refusal, refusal);
  return refusal;
}

void MemoryBudget::Account::charge(std::uint64_t bytes, std::uint64_t briefly) {
  const std::uint64_t room = held < limit.bytes ? limit.bytes - held : 0;
  if (bytes <= room && briefly <= room - bytes) {
    held += bytes;
    return;
  }
  if (refusal) throw Failure(refusal(limit));
  throw Failure("The run needs more memory than its limit of " + limitText(limit) + ".");
}

std::string megabytesText(std::uint64_t bytes) {
  const std::uint64_t whole = bytes / MemoryBudget::kMegabyte;
  if (bytes % MemoryBudget::kMegabyte == 0 || whole >= 100) return std::to_string(whole) + " MB";
  // As "%.1f" writes it in the "C" locale, whatever locale the process has set.
  char text[32];
  const auto written =
      std::to_chars(text, text + sizeof text,
                    static_cast<double>(bytes) / static_cast<double>(MemoryBudget::kMegabyte),
                    std::chars_format::fixed, 1);
  return std::string(text, written.ptr) + " MB";
}

std::string limitText(const MemoryLimit& limit) {
  if (limit.origin == MemoryLimit::Origin::kSetting) {
    // The shortest text that reads back as the value asked for.
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, limit.askedMB);
    return std::string(text, written.ptr) + " MB";
  }
  return megabytesText(limit.bytes);
}

std::string raiseLimitAdvice(const MemoryLimit& limit) {
  const auto processLimit = [&limit](const char* what, const char* command) {
    return std::string(" It is what the process's ") + what + " limit (" + command + ", " +
           megabytesText(limit.processLimit) + ") leaves, less a margin: a larger " + what +
           " limit raises it.";
  };
  switch (limit.origin) {
    case MemoryLimit::Origin::kAddressSpace:
      return processLimit("address-space", "ulimit -v");
    case MemoryLimit::Origin::kDataSegment:
      return processLimit("data-segment", "ulimit -d");
    case MemoryLimit::Origin::kBuiltIn:
    case MemoryLimit::Origin::kSetting:
      break;
  }
  return std::string(messages::kRaiseMemoryLimit);
}

std::uint64_t roomUnder(std::uint64_t cap, std::uint64_t inUse) {
  const std::uint64_t rest = cap > inUse ? cap - inUse : 0;
  const std::uint64_t margin = std::max(rest / kMarginDivisor, kSmallestMargin);
  return rest > margin ? rest - margin : 0;
}

MemoryLimit processMemoryLimit() {
  // /proc/self/statm: total size, resident, shared, text, library, data + stack, dirty pages.
  std::uint64_t size = 0;
  std::uint64_t data = 0;
  std::uint64_t ignored = 0;
  std::ifstream statm("/proc/self/statm");
  statm >> size >> ignored >> ignored >> ignored >> ignored >> data;
  if (!statm) size = data = 0;
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::uint64_t pageBytes = page > 0 ? static_cast<std::uint64_t>(page) : 4096;
  MemoryLimit addressSpace =
      leftUnder(RLIMIT_AS, MemoryLimit::Origin::kAddressSpace, bytesOf(size, pageBytes));
  MemoryLimit dataSegment =
      leftUnder(RLIMIT_DATA, MemoryLimit::Origin::kDataSegment, bytesOf(data, pageBytes));
  return dataSegment.bytes < addressSpace.bytes ? dataSegment : addressSpace;
}

}  // namespace zelquin
