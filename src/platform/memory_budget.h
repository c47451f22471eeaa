// The memory that one run's tables and inputs may hold: a limit in bytes, checked before each
// growth, so that a run that would not fit ends with a message instead of exhausting the
// machine (and being killed without a word).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zelquin {

// A run's memory limit and where it comes from: messages show it as it was set and name
// what would raise it.
struct MemoryLimit {
  enum class Origin {
    kBuiltIn,       // the run's own limit (2048 MB unless the code gives another)
    kSetting,       // the "maxMemoryMB" setting
    kAddressSpace,  // what the process's limit of its address space (ulimit -v) leaves
    kDataSegment,   // what the process's limit of its data segment (ulimit -d) leaves
  };
  std::uint64_t bytes = 0;
  Origin origin = Origin::kBuiltIn;
  // kSetting: the megabytes asked for, which messages show as given ("8", "1e-300"), so
  // that a limit too small to be a whole byte does not read as "0 MB".
  double askedMB = 0;
  // kAddressSpace, kDataSegment: the process's limit in bytes, of which `bytes` is the
  // share the run may take.
  std::uint64_t processLimit = 0;
};

// A handle: copies share one account, and every charge keeps the account it draws on, so no
// order of destruction or assignment can leave a charge without its budget.
class MemoryBudget {
 public:
  static constexpr std::uint64_t kMegabyte = std::uint64_t{1} << 20;
  static constexpr std::uint64_t kDefaultLimit = 2048 * kMegabyte;
  static constexpr std::uint64_t kUnlimited = UINT64_MAX;

  // The text a refused growth fails with, given the limit; whoever is about to grow the
  // run's memory sets it (see ScopedRefusal).
  using Refusal = std::function<std::string(const MemoryLimit& limit)>;

  explicit MemoryBudget(std::uint64_t limit = kDefaultLimit)
      : account_(std::make_shared<Account>(MemoryLimit{limit})) {}

  // The limit in bytes, and with its origin.
  std::uint64_t limit() const { return account_->limit.bytes; }
  const MemoryLimit& limitDetails() const { return account_->limit; }
  std::uint64_t held() const { return account_->held; }
  // A limit of `bytes` that the run sets itself, or one with its origin.
  void setLimit(std::uint64_t bytes) { account_->limit = MemoryLimit{bytes}; }
  void setLimit(const MemoryLimit& limit) { account_->limit = limit; }

  // Takes `bytes` more, once it is sure that they fit together with `briefly` bytes that the
  // growth needs only while it lasts (the old block of a container that moves into a larger
  // one). When they do not fit, throws Failure with the refusal's text and takes nothing.
  void charge(std::uint64_t bytes, std::uint64_t briefly = 0) { account_->charge(bytes, briefly); }
  void release(std::uint64_t bytes) { account_->release(bytes); }

  // Installs `refusal` and returns the one it replaces.
  Refusal exchangeRefusal(Refusal refusal);

 private:
  friend class MemoryCharge;

  struct Account {
    explicit Account(const MemoryLimit& limitGiven) : limit(limitGiven) {}
    void charge(std::uint64_t bytes, std::uint64_t briefly);
    void release(std::uint64_t bytes) { held -= bytes < held ? bytes : held; }

    MemoryLimit limit;
    std::uint64_t held = 0;
    Refusal refusal;  // empty: the general text
  };

  std::shared_ptr<Account> account_;
};

// Installs a refusal for as long as it lives, then puts the earlier one back.
class ScopedRefusal {
 public:
  ScopedRefusal(MemoryBudget budget, MemoryBudget::Refusal refusal)
      : budget_(std::move(budget)), previous_(budget_.exchangeRefusal(std::move(refusal))) {}
  ~ScopedRefusal() { budget_.exchangeRefusal(std::move(previous_)); }
  ScopedRefusal(const ScopedRefusal&) = delete;
  ScopedRefusal& operator=(const ScopedRefusal&) = delete;

 private:
  MemoryBudget budget_;
  MemoryBudget::Refusal previous_;
};

// Bytes that one holder (a table, the inputs, an integrator's result) has taken from a budget,
// given back when the holder goes. Without a budget it only counts.
class MemoryCharge {
 public:
  MemoryCharge() = default;
  explicit MemoryCharge(const MemoryBudget& budget) : account_(budget.account_) {}
  ~MemoryCharge() { reset(); }
  // A copy holds as much as the original, so it is charged again.
  MemoryCharge(const MemoryCharge& other) : account_(other.account_) { raiseTo(other.bytes_); }
  MemoryCharge& operator=(const MemoryCharge& other) {
    if (this != &other) *this = MemoryCharge(other);
    return *this;
  }
  MemoryCharge(MemoryCharge&& other) noexcept
      : account_(std::move(other.account_)), bytes_(other.bytes_) {
    other.bytes_ = 0;
  }
  MemoryCharge& operator=(MemoryCharge&& other) noexcept {
    if (this != &other) {
      reset();
      account_ = std::move(other.account_);
      bytes_ = other.bytes_;
      other.bytes_ = 0;
    }
    return *this;
  }

  std::uint64_t bytes() const { return bytes_; }

  // Holds `bytes` from now on, if that is more than now; `peak` bytes are held while the
  // growth lasts. Throws the budget's Failure, holding what it held, when they do not fit.
  void raiseTo(std::uint64_t bytes, std::uint64_t peak = 0) {
    if (bytes <= bytes_ && peak <= bytes_) return;
    const std::uint64_t after = bytes > bytes_ ? bytes : bytes_;
    if (account_) account_->charge(after - bytes_, peak > after ? peak - after : 0);
    bytes_ = after;
  }
  // Holds `more` bytes more.
  void add(std::uint64_t more) { raiseTo(bytes_ + more); }
  // Gives everything back.
  void reset() {
    if (account_) account_->release(bytes_);
    bytes_ = 0;
  }

 private:
  std::shared_ptr<MemoryBudget::Account> account_;
  std::uint64_t bytes_ = 0;
};

// `count` items of `size` bytes each, or kUnlimited when that does not fit in 64 bits.
constexpr std::uint64_t bytesOf(std::uint64_t count, std::uint64_t size) {
  return size != 0 && count > MemoryBudget::kUnlimited / size ? MemoryBudget::kUnlimited
                                                              : count * size;
}

// A size as the messages show it: "2048 MB", "243.5 MB", "0.5 MB" (1 MB = 2^20 bytes).
std::string megabytesText(std::uint64_t bytes);

// The limit as the messages show it: its size, or for a setting the megabytes as asked.
std::string limitText(const MemoryLimit& limit);

// The sentence (with its leading blank) that ends the message of a run that does not fit
// in `limit`: the "maxMemoryMB" setting where a larger value raises the limit; for a limit
// that the process's resource limit leaves, which one, its size, and that only it can.
std::string raiseLimitAdvice(const MemoryLimit& limit);

// What a resource limit of `cap` bytes leaves the run when `inUse` bytes count against it
// already: the rest, less a margin for what no budget counts (code, stack, the allocator's
// own slack) of a quarter of it and at least 16 MB.
std::uint64_t roomUnder(std::uint64_t cap, std::uint64_t inUse);

// What the process may still map before the system refuses it, by its resource limits on
// address space (RLIMIT_AS) and data (RLIMIT_DATA), less what it has mapped already and the
// margin: the tighter of the two, with its origin; kUnlimited bytes when neither is set.
MemoryLimit processMemoryLimit();

}  // namespace zelquin
