// A request to stop one run, made from outside it: by the program's signal handler, or by
// another thread of a host that runs jobs in process. The run polls it where it can stop
// cleanly (every attempted step, every Newton iteration, every written chunk) and unwinds
// from there with Stopped.
#pragma once

#include <array>
#include <atomic>
#include <csignal>

namespace zelquin {

// Thrown where a run notices that it was asked to stop. Deliberately not a Failure (nor a
// std::exception): no guard below the entry may take a stop for a failed step or search.
struct Stopped {
  int signal;
};

class Cancellation {
 public:
  // Asks the run to stop, naming why (a signal number, > 0). Async-signal-safe and safe from
  // any thread. The first request is kept; returns false when one was made before.
  bool request(int signal) noexcept {
    int none = 0;
    return signal_.compare_exchange_strong(none, signal, std::memory_order_relaxed);
  }
  bool requested() const noexcept { return signal_.load(std::memory_order_relaxed) != 0; }
  // The signal of the first request; 0 when none was made.
  int signal() const noexcept { return signal_.load(std::memory_order_relaxed); }
  // Throws Stopped when a stop was asked.
  void check() const {
    if (const int asked = signal()) throw Stopped{asked};
  }

 private:
  static_assert(std::atomic<int>::is_always_lock_free, "a signal handler must be able to set it");
  std::atomic<int> signal_{0};
};

// The check where a run may have no cancellation (null: it cannot be stopped).
inline void checkStop(const Cancellation* cancellation) {
  if (cancellation != nullptr) cancellation->check();
}

// The signals that stop a run: each only sets the flag, and each is held back while a
// finished result is renamed over its name.
inline constexpr std::array<int, 4> kStopSignals = {SIGTERM, SIGINT, SIGHUP, SIGXCPU};

}  // namespace zelquin
