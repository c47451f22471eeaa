// The memory that one run's tables and inputs may hold: a limit in bytes, checked before each
// growth, so that a run that would not fit ends with a message instead of exhausting the
// machine (and being killed without a word).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zelquin {

class MemoryBudget {
 public:
  static constexpr std::uint64_t kMegabyte = std::uint64_t{1} << 20;
  static constexpr std::uint64_t kDefaultLimit = 2048 * kMegabyte;
  static constexpr std::uint64_t kUnlimited = UINT64_MAX;

  // The text a refused growth fails with. It is given the budget, so that it can name the
  // limit; whoever is about to grow the run's memory sets it (see ScopedRefusal).
  using Refusal = std::function<std::string(const MemoryBudget&)>;

  explicit MemoryBudget(std::uint64_t limit = kDefaultLimit) : limit_(limit) {}
  // Charges point at their budget, so it stays where it is.
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  std::uint64_t limit() const { return limit_; }
  std::uint64_t held() const { return held_; }
  void setLimit(std::uint64_t limit) { limit_ = limit; }

  // Takes `bytes` more, once it is sure that they fit together with `briefly` bytes that the
  // growth needs only while it lasts (the old block of a container that moves into a larger
  // one). When they do not fit, throws Failure with the refusal's text and takes nothing.
  void charge(std::uint64_t bytes, std::uint64_t briefly = 0) {
    const std::uint64_t room = held_ < limit_ ? limit_ - held_ : 0;
    if (bytes > room || briefly > room - bytes) refuse();
    held_ += bytes;
  }
  void release(std::uint64_t bytes) { held_ -= bytes < held_ ? bytes : held_; }

  // Installs `refusal` and returns the one it replaces.
  Refusal exchangeRefusal(Refusal refusal);

 private:
  [[noreturn]] void refuse() const;

  std::uint64_t limit_;
  std::uint64_t held_ = 0;
  Refusal refusal_;  // empty: the general text
};

// Installs a refusal for as long as it lives, then puts the earlier one back.
class ScopedRefusal {
 public:
  ScopedRefusal(MemoryBudget& budget, MemoryBudget::Refusal refusal)
      : budget_(budget), previous_(budget.exchangeRefusal(std::move(refusal))) {}
  ~ScopedRefusal() { budget_.exchangeRefusal(std::move(previous_)); }
  ScopedRefusal(const ScopedRefusal&) = delete;
  ScopedRefusal& operator=(const ScopedRefusal&) = delete;

 private:
  MemoryBudget& budget_;
  MemoryBudget::Refusal previous_;
};

// Bytes that one holder (a table, the inputs, an integrator's result) has taken from a budget,
// given back when the holder goes. Without a budget it only counts.
class MemoryCharge {
 public:
  MemoryCharge() = default;
  explicit MemoryCharge(MemoryBudget* budget) : budget_(budget) {}
  ~MemoryCharge() { reset(); }
  // A copy holds as much as the original, so it is charged again.
  MemoryCharge(const MemoryCharge& other) : budget_(other.budget_) { raiseTo(other.bytes_); }
  MemoryCharge& operator=(const MemoryCharge& other) {
    if (this != &other) {
      MemoryCharge copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  MemoryCharge(MemoryCharge&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
    other.bytes_ = 0;
  }
  MemoryCharge& operator=(MemoryCharge&& other) noexcept {
    if (this != &other) {
      reset();
      budget_ = other.budget_;
      bytes_ = other.bytes_;
      other.bytes_ = 0;
    }
    return *this;
  }

  MemoryBudget* budget() const { return budget_; }
  std::uint64_t bytes() const { return bytes_; }

  // Holds `bytes` from now on, if that is more than now; `peak` bytes are held while the
  // growth lasts. Throws the budget's Failure, holding what it held, when they do not fit.
  void raiseTo(std::uint64_t bytes, std::uint64_t peak = 0) {
    if (bytes <= bytes_ && peak <= bytes_) return;
    const std::uint64_t after = bytes > bytes_ ? bytes : bytes_;
    if (budget_ != nullptr) budget_->charge(after - bytes_, peak > after ? peak - after : 0);
    bytes_ = after;
  }
  // Holds `more` bytes more.
  void add(std::uint64_t more) { raiseTo(bytes_ + more); }
  // Gives everything back.
  void reset() {
    if (budget_ != nullptr) budget_->release(bytes_);
    bytes_ = 0;
  }

 private:
  MemoryBudget* budget_ = nullptr;
  std::uint64_t bytes_ = 0;
};

// `count` items of `size` bytes each, or kUnlimited when that does not fit in 64 bits.
constexpr std::uint64_t bytesOf(std::uint64_t count, std::uint64_t size) {
  return size != 0 && count > MemoryBudget::kUnlimited / size ? MemoryBudget::kUnlimited
                                                              : count * size;
}

// A size as the messages show it: "2048 MB", "243.5 MB", "0.5 MB" (1 MB = 2^20 bytes).
std::string megabytesText(std::uint64_t bytes);

// What the process may still map before the system refuses it, by its resource limits on
// address space (RLIMIT_AS) and data (RLIMIT_DATA), less what it has mapped already and a
// margin for what no budget counts (code, stack, the allocator's own slack); kUnlimited when
// neither limit is set.
std::uint64_t addressSpaceLeft();

}  // namespace zelquin
