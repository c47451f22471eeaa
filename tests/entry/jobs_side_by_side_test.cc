// Jobs of the program run in process side by side on threads (zelquinMain, each on a working
// directory of its own): each gets the result files, the "ReturnMsg.txt" and the exit status
// it gets alone, byte for byte, whatever runs beside it. A run keeps nothing outside its run
// state, its context and its model, so nothing here is shared but the process.
#include <gtest/gtest.h>

#include <cstddef>
#include <latch>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "entry/zelquin.h"
#include "platform/memory_file_system.h"
#include "platform/messages.h"

namespace zelquin {
namespace {

using e2e::Files;

Files exampleFiles(const std::string& example) {
  Files files;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(ZELQUIN_SOURCE_DIR) +
                                                               "/examples/" + example)) {
    files[entry.path().filename().string()] = e2e::readBytes(entry.path());
  }
  return files;
}

// One job: its directory and command line, and what it left.
struct Job {
  std::string name;
  Files files;
  std::vector<std::string> args;

  struct Outcome {
    int status = -1;
    std::string err;
    Files files;
    bool operator==(const Outcome&) const = default;
  };
  Outcome run() const {
    MemoryFileSystem directory;
    directory.files = files;
    std::ostringstream err;
    Outcome outcome;
    outcome.status = zelquinMain(args, directory, err);
    outcome.err = err.str();
    outcome.files = std::move(directory.files);
    return outcome;
  }
};

// Three jobs that differ in every way that lives in a run: the solver (ode15s, ode45 and
// the boundary-value search), the inputs (perturbations, a light schedule alone, a seed),
// the memory account (one job's own limit of 2 MB ends it while the others hold more) and
// how they end (results, a failure, a cycle found).
std::vector<Job> threeJobs() {
  Job perturbed{"perturbed, ode15s", exampleFiles("perturbation"), {"pulse", "240"}};
  perturbed.files["Settings.txt"] = "solver=ode15s\nrelt=1e-6\nabst=1e-9\nmaxStep=1\nrefine=1\n";

  Job outOfMemory{"beyond its own 2 MB, ode45", exampleFiles("job"), {"example", "240"}};
  outOfMemory.files["Settings.txt"] =
      "solver=ode45\nrelt=1e-6\nabst=1e-9\nmaxStep=0.01\nrefine=1\nmaxMemoryMB=2\n";

  // The search's seed: the day that the example's integrator run leaves.
  const Job seedRun{"seed", exampleFiles("limit-cycle/run"), {"cycle", "24"}};
  Files seed = seedRun.run().files;
  for (auto& [name, bytes] : exampleFiles("limit-cycle/search")) seed[name] = bytes;
  const Job search{"limit-cycle search", seed, {"cycle", "24"}};
  return {perturbed, outOfMemory, search};
}

TEST(JobsSideBySideTest, EachJobOnAThreadGivesWhatItGivesAlone) {
  const std::vector<Job> jobs = threeJobs();
  std::vector<Job::Outcome> alone;
  for (const Job& job : jobs) alone.push_back(job.run());
  // What each job gives alone is what it should: results, its own memory limit's message,
  // the cycle with the search's message.
  ASSERT_EQ(alone[0].files.count("ReturnMsg.txt"), 0U) << alone[0].files["ReturnMsg.txt"];
  ASSERT_EQ(alone[0].files.count("ParamVals.txt"), 1U);
  ASSERT_EQ(alone[1].files.count("Time.txt"), 0U);
  ASSERT_EQ(alone[1]
                .files.at("ReturnMsg.txt")
                .rfind("The run has reached its memory limit of 2 MB at time t = ", 0),
            0U)
      << alone[1].files.at("ReturnMsg.txt");
  ASSERT_EQ(alone[2].files.at("ReturnMsg.txt"), messages::kLimitCycleFound);
  for (const Job::Outcome& outcome : alone) EXPECT_EQ(outcome.status, kExitOk);

  // The jobs at once, all released together, a few times over.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<Job::Outcome> together(jobs.size());
    std::latch start(static_cast<std::ptrdiff_t>(jobs.size()));
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < jobs.size(); ++k) {
      threads.emplace_back([&, k] {
        start.arrive_and_wait();
        together[k] = jobs[k].run();
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t k = 0; k < jobs.size(); ++k) {
      SCOPED_TRACE(jobs[k].name);
      EXPECT_EQ(together[k].status, alone[k].status);
      EXPECT_EQ(together[k].err, alone[k].err);
      // Compared whole, without printing a difference of some hundred kilobytes.
      EXPECT_TRUE(together[k].files == alone[k].files);
    }
  }
}

}  // namespace
}  // namespace zelquin
