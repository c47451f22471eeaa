// The job pool: each thread takes the next job of the list until none is left.
#include "entry/job_pool.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <utility>

namespace zelquin {

JobPool::JobPool(std::vector<JobInputs> jobs, std::size_t threads, KeptResults kept, Finish finish)
    : jobs_(std::move(jobs)),
      outcomes_(jobs_.size()),
      ran_(jobs_.size(), 0),
      kept_(kept),
      finish_(std::move(finish)) {
  const std::size_t count =
      std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(jobs_.size(), 1));
  running_ = count;
  threads_.reserve(count);
  for (std::size_t k = 0; k < count; ++k) threads_.emplace_back([this] { work(); });
}

JobPool::~JobPool() {
  cancel();
  wait(-1);
}

void JobPool::work() {
  for (;;) {
    if (cancelled_) break;
    const std::size_t index = next_++;
    if (index >= jobs_.size()) break;
    JobOutcome& outcome = outcomes_[index];
    outcome = runInProcess(std::move(jobs_[index]), kept_, &stop_);
    if (finish_ && outcome.results) {
      try {
        finish_(index, outcome);
      } catch (const std::exception& error) {
        // What the caller keeps of a job could not be made: the job fails with the reason.
        outcome.results.reset();
        outcome.failure = "Internal error: " + std::string(error.what());
      }
    }
    ran_[index] = 1;
    ++done_;
  }
  const std::lock_guard lock(mutex_);
  if (--running_ == 0) ended_.notify_all();
}

bool JobPool::wait(double seconds) {
  {
    std::unique_lock lock(mutex_);
    const auto allEnded = [this] { return running_ == 0; };
    if (seconds < 0) {
      ended_.wait(lock, allEnded);
    } else if (!ended_.wait_for(lock, std::chrono::duration<double>(seconds), allEnded)) {
      return false;
    }
  }
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  return true;
}

}  // namespace zelquin
