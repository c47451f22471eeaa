// The built program stopped by SIGTERM or SIGINT at random moments of three jobs: a long
// run, a run whose results take long to write, and a limit-cycle search. After every stop
// each result name holds nothing or a whole file (this run's, or the one that was there
// before), "ReturnMsg.txt" names the signal and lists the files the run had replaced, and a
// search has its seed back. A stop that comes before the handlers are in place (the job is
// untouched) or after the job's last rename (it completed) is sorted out, not counted.
//
// Each job is sized for this build first: doubled until a run takes 0.15 s or more,
// so that the sanitizer build stops as many jobs in about the same time as the release one.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "stop_checks.h"

namespace zelquin::e2e {
namespace {

// Stops counted per job; three jobs give the 200 and more that the test is for.
constexpr int kStopsPerJob = 70;
constexpr double kRunSeconds = 0.15;  // what a job is sized to take at least

struct Kind {
  const char* name;
  std::function<Files(int size)> make;  // the job of a size (hours)
  int size;                             // the first size tried
  int largest;                          // the size never to go beyond
  double from;                          // the fraction of a run before the earliest stop
};

// The standard job's own: integration for the most part, then its five result files.
Files longRun(int) { return standardJob(); }
// Thirty outputs and Refine 4: a "Data.txt" of tens of megabytes, written in many chunks.
Files largeWrite(int) { return largeJob(); }

// The large write is stopped mostly while it writes, in the last part of its run; the
// search over whole days of its 12:12 light.
const Kind kKinds[] = {
    {"long run", longRun, 5000, 640000, 0},
    {"large write", largeWrite, 250, 32000, 0.6},
    {"search", seededSearchJob, 240, 7680, 0},
};

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The stage of the job that a stop message names.
std::string stageOf(const std::string& message) {
  if (message.find(" while the inputs were read") != std::string::npos) return "reading";
  if (message.find(" during the limit-cycle search") != std::string::npos) return "searching";
  if (message.find(" while the results were written") != std::string::npos) return "writing";
  if (message.find(" at t = ") != std::string::npos) return "integrating";
  return "unknown";
}

std::string describe(const Outcome& outcome) {
  return (outcome.exitStatus ? "exit status " + std::to_string(*outcome.exitStatus)
                             : "signal " + std::to_string(outcome.signal.value_or(0))) +
         ", standard error \"" + outcome.err + "\"";
}

TEST(RandomStopsTest, EveryStopLeavesWholeResultsItsMessageAndTheSeed) {
  std::mt19937 random(14);
  int counted = 0;
  std::string tally;
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    // Sized for this build: the job, its command line and what it leaves when not stopped.
    int size = kind.size;
    Files job, completed;
    std::vector<std::string> args;
    double seconds = 0;
    for (;;) {
      job = kind.make(size);
      args = {kModel, std::to_string(size)};
      // The quickest of three runs, which must leave the same outcome.
      for (int run = 0; run < 3; ++run) {
        JobDirectory dir;
        dir.put(job);
        const auto start = std::chrono::steady_clock::now();
        const Outcome outcome = dir.run(args, {120, std::nullopt});
        const double took = secondsSince(start);
        seconds = run == 0 ? took : std::min(seconds, took);
        ASSERT_EQ(outcome.exitStatus, 0) << describe(outcome);
        if (run == 0) {
          completed = dir.contents();
        } else {
          ASSERT_EQ(dir.contents(), completed) << "the same job ended differently";
        }
      }
      if (seconds >= kRunSeconds || size * 2 > kind.largest) break;
      size *= 2;
    }

    std::map<std::string, int> stages;
    int stopped = 0, early = 0, late = 0;
    std::uniform_real_distribution<double> moment(kind.from * seconds, 1.05 * seconds);
    for (int attempt = 0; stopped < kStopsPerJob && attempt < 3 * kStopsPerJob; ++attempt) {
      const int signal = random() % 2 == 0 ? SIGTERM : SIGINT;
      const std::string name = signal == SIGTERM ? "SIGTERM" : "SIGINT";
      const double after = moment(random);
      JobDirectory dir;
      dir.put(job);
      const pid_t pid = dir.start(args, {120, std::nullopt});
      std::this_thread::sleep_for(std::chrono::duration<double>(after));
      ::kill(pid, signal);
      const Outcome outcome = dir.wait(pid);
      const Files left = dir.contents();
      SCOPED_TRACE(name + " after " + std::to_string(after) + " s: " + describe(outcome));
      const auto message = left.find("ReturnMsg.txt");
      const bool reported = message != left.end() && message->second.starts_with("Stopped by ");
      if (outcome.exitStatus == 0 && !reported) {
        ++late;  // after the last rename: the job is complete
        EXPECT_EQ(left, completed) << "a stop too late changed the job's outcome";
      } else if (outcome.signal == signal && !reported && left == job) {
        ++early;  // before the handlers were in place
      } else {
        ASSERT_EQ(outcome.signal, signal) << "a stopped job ends as its signal would";
        ASSERT_TRUE(reported);
        EXPECT_EQ(stoppedDirectoryFaults(job, completed, left, name), "") << message->second;
        ++stages[stageOf(message->second)];
        ++stopped;
      }
      if (HasFailure()) return;
    }
    EXPECT_EQ(stopped, kStopsPerJob) << "too many stops came too early or too late";
    EXPECT_EQ(stages.count("unknown"), 0U);
    counted += stopped;
    tally += std::string(tally.empty() ? "" : "; ") + kind.name + " (" + args[1] + " h, " +
             std::to_string(seconds).substr(0, 5) + " s): " + std::to_string(stopped) +
             " stopped (";
    for (const auto& [stage, count] : stages) tally += stage + " " + std::to_string(count) + ", ";
    tally +=
        std::to_string(early) + " too early, " + std::to_string(late) + " too late sorted out)";
  }
  std::cout << "random stops: " << counted << " counted; " << tally << "\n";
  RecordProperty("stops", counted);
  EXPECT_GE(counted, 200);
}

}  // namespace
}  // namespace zelquin::e2e
