// A pool of threads that runs a list of in-process jobs, each on the first thread free, and
// keeps their outcomes in the order of the list. The caller waits with a timeout (so that it
// can show progress and take an interrupt between waits) and may cancel: no job starts after
// that, and the running ones stop within a step (or a Newton iteration of a search), so the
// pool ends at once.
//
// Each job has a run state, a run context (its memory account among it) and a working
// directory of its own; what the jobs share is the process. A job's memory account holds
// what its settings allow and reads nothing of the process: under a limit of the process's
// memory (ulimit -v, -d), the jobs at once must fit in it with their "maxMemoryMB" together.
#pragma once

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "entry/in_process_job.h"
#include "platform/cancellation.h"

namespace zelquin {

class JobPool {
 public:
  // Called on the worker thread with a job's index and its outcome, once the job has run;
  // what it leaves in the outcome is kept.
  using Finish = std::function<void(std::size_t index, JobOutcome& outcome)>;

  // Starts `threads` threads (at least one, at most one per job) on `jobs`.
  JobPool(std::vector<JobInputs> jobs, std::size_t threads, KeptResults kept, Finish finish);
  // Cancels and waits for the running jobs.
  ~JobPool();
  JobPool(const JobPool&) = delete;
  JobPool& operator=(const JobPool&) = delete;

  // Waits up to `seconds` (a negative time: as long as it takes) for every thread to end;
  // returns whether they have, and then they are joined.
  bool wait(double seconds);
  // No job starts from now on, and the running ones are asked to stop (their outcomes then
  // say stopped by `signal`: the interrupt of the caller, by default).
  void cancel(int signal = SIGINT) {
    cancelled_ = true;
    stop_.request(signal);
  }
  bool cancelled() const { return cancelled_; }
  // Jobs that have run so far.
  std::size_t done() const { return done_; }
  std::size_t size() const { return outcomes_.size(); }
  // The outcome of job `index`; one that never ran (a cancelled pool) has no results and no
  // failure text, nor has one that was stopped (its stoppedBy says so).
  JobOutcome& outcome(std::size_t index) { return outcomes_[index]; }
  const JobOutcome& outcome(std::size_t index) const { return outcomes_[index]; }
  bool ran(std::size_t index) const { return ran_[index] != 0; }

 private:
  void work();

  std::vector<JobInputs> jobs_;
  std::vector<JobOutcome> outcomes_;
  std::vector<char> ran_;
  KeptResults kept_;
  Finish finish_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> done_{0};
  std::atomic<bool> cancelled_{false};
  Cancellation stop_;  // every job's
  std::mutex mutex_;
  std::condition_variable ended_;
  std::size_t running_ = 0;  // threads not yet ended, under mutex_
  std::vector<std::thread> threads_;
};

}  // namespace zelquin
