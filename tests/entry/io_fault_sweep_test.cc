// Whole jobs in-process against a working directory in memory, with the k-th file operation
// of the job failing, for every k: the job must stop where the fault hit, leave the
// directory as it stood then (nothing rolled back, no half-written result) and say why in
// "ReturnMsg.txt"; or, when the message itself cannot be written, say so on standard error
// with a failing exit status. Never a crash, and never a success with partial results.
#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "entry/zelquin.h"
#include "platform/cancellation.h"
#include "platform/file_system.h"
#include "platform/memory_file_system.h"
#include "stop_checks.h"

namespace zelquin::e2e {
namespace {

// A job of the sweep: the working directory it starts from, its command line, and the
// "ReturnMsg.txt" its run without faults leaves (none: it completes without a message).
struct SweepJob {
  Files files;
  std::vector<std::string> args;
  std::optional<std::string> message;
};

struct JobOutcome {
  int exitStatus = 0;
  std::string err;
  Files files;
};

// One operation of a run without faults: as the injector describes it, the file it is on,
// and the directory just before it.
struct Operation {
  std::string description;
  std::string name;
  Files before;
};

// Runs `job` with operation k failing (k = 0: none), and every later one too when asked;
// `trace`, when given, receives every operation of the run.
JobOutcome runJob(const SweepJob& job, std::size_t k, Faults faults,
                  std::vector<Operation>* trace = nullptr) {
  MemoryFileSystem dir;
  dir.files = job.files;
  FaultInjectingFileSystem faulty(dir, k, faults);
  if (trace != nullptr) {
    faulty.observer = [&dir, trace](const std::string& description) {
      const std::size_t open = description.find('"');
      trace->push_back(
          {description, description.substr(open + 1, description.size() - open - 2), dir.files});
    };
  }
  std::ostringstream err;
  JobOutcome outcome;
  outcome.exitStatus = zelquinMain(job.args, faulty, err);
  outcome.err = err.str();
  outcome.files = std::move(dir.files);
  return outcome;
}

// The names whose bytes differ between two directories, with the sizes, instead of a dump
// of every result.
std::string differences(const Files& expected, const Files& actual) {
  std::string text;
  for (const auto& [name, bytes] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end()) {
      text += name + " is missing; ";
    } else if (found->second != bytes) {
      text += name + " holds " + std::to_string(found->second.size()) + " bytes \"" +
              found->second.substr(0, 80) + "\" instead of " + std::to_string(bytes.size()) +
              " bytes \"" + bytes.substr(0, 80) + "\"; ";
    }
  }
  for (const auto& [name, bytes] : actual) {
    if (expected.count(name) == 0) text += name + " is left over; ";
  }
  return text;
}

SweepJob odeJobWithEveryOptionalFile() { return {largeJob(), {kModel, "48"}, std::nullopt}; }

// The limit-cycle search seeded, as the host does it, with the "Time.txt" and "Data.txt" of
// a day's run of the nine states: a fault while the seed is read ends the run, one of the
// status message ends it with the file's failure, and one of the results replaces the
// status with that failure.
SweepJob limitCycleJob() {
  const std::string nineStates = "1 2 3 4 5 6 7 22 26\n";
  SweepJob seedRun{standardJob(), {kModel, "24"}, std::nullopt};
  seedRun.files[kModel + ".ops"] = nineStates;
  seedRun.files.erase(kModel + ".stpt");  // the seed is one span
  const Files seeded = runJob(seedRun, 0, Faults::kThatOneOnly).files;

  Files files = standardJob();
  files["Settings.txt"] = "solver=bvp4c\nNMax=1000\n";
  files[kModel + ".ops"] = nineStates;
  files.erase(kModel + ".stpt");
  files["Time.txt"] = seeded.at("Time.txt");
  files["Data.txt"] = seeded.at("Data.txt");
  return {files, {kModel, "24"}, std::string(messages::kLimitCycleFound)};
}

// The jobs of the sweep, made when their test runs (the seed is itself a run).
struct SweepCase {
  const char* name;
  SweepJob (*make)();
};

void PrintTo(const SweepCase& job, std::ostream* out) { *out << job.name; }

constexpr SweepCase kJobs[] = {
    {"OdeWithEveryOptionalFile", odeJobWithEveryOptionalFile},
    {"LimitCycleFromADaysSeed", limitCycleJob},
};

class IoFaultSweepTest : public ::testing::TestWithParam<SweepCase> {};

// The directory without the hidden temporaries of files being written: a job that ends
// leaves none.
Files withoutTemporaries(Files files) {
  std::erase_if(files, [](const auto& entry) { return entry.first.starts_with("."); });
  return files;
}

// Whether the run without faults did `description` before operation k (1-based).
bool doneBefore(const std::vector<Operation>& trace, std::size_t k,
                const std::string& description) {
  for (std::size_t j = 0; j + 1 < k; ++j) {
    if (trace[j].description == description) return true;
  }
  return false;
}

// Operation k of the run without faults failed (and, with kThatOneAndLater, every later
// one): checks the outcome against the directory as that operation found it.
//
// A seed file counts as deleted once read, but stays on disk until the outcome replaces it,
// and the outcome's "Time.txt" waits, complete, for its "Data.txt": a job that fails and
// reports it deletes the seed files it had read and not replaced, and puts a waiting
// "Time.txt" in place when the fault hit "Data.txt". A job that cannot report keeps them.
void expectStoppedAt(const std::vector<Operation>& trace, std::size_t k, Faults faults,
                     const JobOutcome& outcome, const Files& completed) {
  const Operation& failing = trace[k - 1];
  const std::string injected = FaultInjectingFileSystem::failureMessage(k, failing.description);
  const bool messageFailed = outcome.exitStatus != kExitOk;
  if (faults == Faults::kThatOneOnly && messageFailed) {
    EXPECT_EQ(failing.name, "ReturnMsg.txt") << "only a fault of the message's own file may "
                                                "keep the message from being written";
  }
  if (faults == Faults::kThatOneAndLater || messageFailed) {
    // Nothing after the fault succeeds: not the deletion of the file it cut, not the message.
    EXPECT_EQ(outcome.exitStatus, kExitUncaught);
    EXPECT_NE(outcome.err.find(injected), std::string::npos) << outcome.err;
    EXPECT_EQ(differences(withoutTemporaries(failing.before), outcome.files), "");
    return;
  }
  EXPECT_EQ(outcome.err, "");
  Files expected = withoutTemporaries(failing.before);
  for (const std::string seedFile : {"Time.txt", "Data.txt"}) {
    const auto done = [&](const std::string& what) {
      return doneBefore(trace, k, what + " \"" + seedFile + "\"");
    };
    if (!done("read") || done("replace")) continue;
    const bool waiting = seedFile == "Time.txt" && done("close") && failing.name == "Data.txt";
    if (waiting) {
      expected[seedFile] = completed.at(seedFile);
    } else {
      expected.erase(seedFile);
    }
  }
  const bool cut = failing.description.starts_with("write to ") ||
                   failing.description.starts_with("close ") ||
                   failing.description.starts_with("replace ");
  if (cut) expected.erase(failing.name);  // a half-written result is deleted
  expected["ReturnMsg.txt"] = injected;
  EXPECT_EQ(differences(expected, outcome.files), "");
}

TEST_P(IoFaultSweepTest, EveryFileOperationFailingInTurn) {
  const SweepJob job = GetParam().make();
  std::vector<Operation> trace;
  const JobOutcome clean = runJob(job, 0, Faults::kThatOneOnly, &trace);
  ASSERT_EQ(clean.exitStatus, kExitOk) << clean.err;
  if (job.message) {
    ASSERT_EQ(clean.files.count("ReturnMsg.txt"), 1u);
    ASSERT_EQ(clean.files.at("ReturnMsg.txt"), *job.message);
  } else {
    ASSERT_EQ(clean.files.count("ReturnMsg.txt"), 0u) << clean.files.at("ReturnMsg.txt");
  }
  ASSERT_GT(trace.size(), 0u);

  for (const Faults faults : {Faults::kThatOneOnly, Faults::kThatOneAndLater}) {
    for (std::size_t k = 1; k <= trace.size() + 1; ++k) {
      SCOPED_TRACE("operation " + std::to_string(k) +
                   (k <= trace.size() ? " (" + trace[k - 1].description + ")" : " (none)") +
                   (faults == Faults::kThatOneAndLater ? " and every later one" : "") + " failing");
      const JobOutcome outcome = runJob(job, k, faults);
      if (k > trace.size()) {
        EXPECT_EQ(outcome.exitStatus, clean.exitStatus);
        EXPECT_EQ(differences(clean.files, outcome.files), "");
      } else {
        expectStoppedAt(trace, k, faults, outcome, clean.files);
      }
      if (HasFailure()) return;  // the first faulty case says enough
    }
  }
  RecordProperty("operations", static_cast<int>(trace.size()));
}

// Runs `job` with a stop (SIGTERM) asked just before its k-th file operation.
JobOutcome runStopped(const SweepJob& job, std::size_t k) {
  MemoryFileSystem dir;
  dir.files = job.files;
  FaultInjectingFileSystem counting(dir, 0);
  Cancellation stop;
  counting.observer = [&](const std::string&) {
    if (counting.operations() + 1 == k) stop.request(SIGTERM);
  };
  std::ostringstream err;
  JobOutcome outcome;
  outcome.exitStatus = zelquinMain(job.args, counting, err, &stop);
  outcome.err = err.str();
  outcome.files = std::move(dir.files);
  return outcome;
}

// A stop asked before each file operation in turn: the job stops at the next place it can
// (the next chunk, rename or number scanned), says so, and leaves every result name whole;
// one asked after its last rename changes nothing.
TEST_P(IoFaultSweepTest, AStopBeforeEveryFileOperation) {
  const SweepJob job = GetParam().make();
  std::vector<Operation> trace;
  const JobOutcome clean = runJob(job, 0, Faults::kThatOneOnly, &trace);
  ASSERT_EQ(clean.exitStatus, kExitOk) << clean.err;
  std::size_t stopped = 0;
  for (std::size_t k = 1; k <= trace.size(); ++k) {
    SCOPED_TRACE("a stop before operation " + std::to_string(k) + " (" + trace[k - 1].description +
                 ")");
    const JobOutcome outcome = runStopped(job, k);
    EXPECT_EQ(outcome.err, "");
    if (outcome.exitStatus == kExitOk) {
      EXPECT_EQ(differences(clean.files, outcome.files), "") << "a stop too late changes nothing";
      continue;
    }
    ++stopped;
    EXPECT_EQ(outcome.exitStatus, kExitStopped + SIGTERM);
    EXPECT_EQ(stoppedDirectoryFaults(job.files, clean.files, outcome.files, "SIGTERM"), "");
    if (HasFailure()) return;
  }
  // Only the last rename or two can come after the job's last look at the flag.
  EXPECT_GE(stopped + 2, trace.size());
}

INSTANTIATE_TEST_SUITE_P(Jobs, IoFaultSweepTest, ::testing::ValuesIn(kJobs),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zelquin::e2e
