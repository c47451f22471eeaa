// Jobs in process: the tables a run leaves are the numbers of the files the program writes
// for the same inputs, a failure is its "ReturnMsg.txt", and jobs run at once on the pool's
// threads give what each gives alone, in order.
#include "entry/in_process_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "entry/job_pool.h"
#include "entry/zelquin.h"
#include "output/number_format.h"
#include "platform/memory_file_system.h"

namespace zelquin {
namespace {

std::string exampleFile(const std::string& name) {
  std::ifstream in(std::string(ZELQUIN_SOURCE_DIR) + "/examples/job/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The example job (set A under 12 h light / 12 h dark, 12 output codes), for `tmax` hours,
// with `states` as its initial state.
JobInputs exampleJob(const std::string& tmax,
                     const std::string& states = exampleFile("States.txt")) {
  JobInputs job;
  for (const char* name : {"Settings.txt", "Params.txt", "LD.txt", "example.ops"}) {
    job.files[name] = exampleFile(name);
  }
  job.files["States.txt"] = states;
  job.modelname = "example";
  job.tmax = tmax;
  return job;
}

// What the program writes for `job`.
std::map<std::string, std::string> programFiles(const JobInputs& job) {
  MemoryFileSystem files;
  files.files = job.files;
  std::ostringstream err;
  const std::vector<std::string> args{job.modelname, job.tmax};
  EXPECT_EQ(zelquinMain(args, files, err), kExitOk);
  return files.files;
}

// A table as the program writes it: "%f" and a tab per value and a line end per row, or
// (Time.txt) "%f" and a line end per value.
std::string fileText(const DenseTable& table, bool valuePerLine = false) {
  std::string text;
  for (std::size_t r = 0; r < table.rows; ++r) {
    for (std::size_t c = 0; c < table.cols; ++c) {
      appendFixed(text, table.values[r * table.cols + c]);
      text += valuePerLine ? '\n' : '\t';
    }
    if (!valuePerLine) text += '\n';
  }
  return text;
}

TEST(InProcessJobTest, TheTablesAreTheNumbersOfTheProgramsFiles) {
  const JobInputs job = exampleJob("240");
  const std::map<std::string, std::string> written = programFiles(job);
  const JobOutcome outcome = runInProcess(job, KeptResults::kAll);
  ASSERT_TRUE(outcome.results) << outcome.failure;
  const JobResults& results = *outcome.results;
  // Compared whole, without printing some 200 kB of a difference.
  EXPECT_TRUE(fileText(*results.t, true) == written.at("Time.txt"));
  EXPECT_TRUE(fileText(*results.data) == written.at("Data.txt"));
  EXPECT_TRUE(fileText(*results.light) == written.at("LD.txt"));
  EXPECT_FALSE(results.temperature);
  EXPECT_FALSE(results.params);
  // The nine states are the first nine output codes of the example: the last row holds them.
  ASSERT_EQ(results.finalState.size(), 9U);
  const DenseTable& data = *results.data;
  for (std::size_t k = 0; k < 9; ++k) {
    EXPECT_EQ(results.finalState[k], data.values[(data.rows - 1) * data.cols + k]) << k;
  }
  EXPECT_EQ(results.steps + 1, data.rows);  // Refine 1: a row per step and the start
  EXPECT_GT(results.evaluations, 6 * results.steps);

  const JobOutcome finalOnly = runInProcess(job, KeptResults::kFinal);
  ASSERT_TRUE(finalOnly.results);
  EXPECT_FALSE(finalOnly.results->t);
  EXPECT_EQ(finalOnly.results->finalState, results.finalState);
}

TEST(InProcessJobTest, AFailureIsTheProgramsMessage) {
  const JobInputs job = exampleJob("240", "1 2 3\n");
  const JobOutcome outcome = runInProcess(job, KeptResults::kAll);
  EXPECT_FALSE(outcome.results);
  EXPECT_EQ(outcome.failure, programFiles(job).at("ReturnMsg.txt"));
}

TEST(InProcessJobTest, JobsOnThreadsGiveWhatEachGivesAlone) {
  std::vector<JobInputs> jobs;
  std::vector<JobOutcome> alone;
  // Other lengths and solvers, perturbations, and two that fail.
  for (int k = 0; k < 12; ++k) {
    JobInputs job =
        exampleJob(std::to_string(24 + 12 * k), k % 5 == 3 ? "1 2\n" : exampleFile("States.txt"));
    if (k % 3 == 1) {
      job.files["example.pmpt"] = "26 10 20 1.5 f\n";
      job.files["example.stpt"] = "1 12 0.5 f\n";
    }
    if (k % 4 == 2) {
      job.files["Settings.txt"] = "solver=ode15s\nrelt=1e-5\nabst=1e-8\nmaxStep=2\nrefine=1\n";
    }
    jobs.push_back(job);
    alone.push_back(runInProcess(job, KeptResults::kAll));
  }
  std::atomic<std::size_t> finished = 0;
  JobPool pool(jobs, 4, KeptResults::kAll, [&finished](std::size_t, JobOutcome&) { ++finished; });
  ASSERT_TRUE(pool.wait(-1));
  EXPECT_EQ(pool.done(), jobs.size());
  EXPECT_EQ(finished.load(), 10U);  // the completed jobs only
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    SCOPED_TRACE(k);
    const JobOutcome& got = pool.outcome(k);
    EXPECT_TRUE(pool.ran(k));
    EXPECT_EQ(got.failure, alone[k].failure);
    ASSERT_EQ(bool(got.results), bool(alone[k].results));
    if (got.results) {
      EXPECT_EQ(got.results->data->values, alone[k].results->data->values);
      EXPECT_EQ(bool(got.results->params), k % 3 == 1);
      EXPECT_EQ(got.results->finalState, alone[k].results->finalState);
    }
  }
}

TEST(InProcessJobTest, ACancelledPoolStartsNoFurtherJob) {
  std::vector<JobInputs> jobs(50, exampleJob("48"));
  // The pool cancels itself from the third job's finish, once it knows itself.
  std::atomic<JobPool*> self = nullptr;
  JobPool pool(jobs, 1, KeptResults::kFinal, [&self](std::size_t index, JobOutcome&) {
    if (index != 2) return;
    while (self.load() == nullptr) std::this_thread::yield();
    self.load()->cancel();
  });
  self = &pool;
  ASSERT_TRUE(pool.wait(-1));
  EXPECT_LT(pool.done(), jobs.size());
  EXPECT_FALSE(pool.ran(jobs.size() - 1));
}

TEST(InProcessJobTest, ACancelStopsTheRunningJobsWithinAStep) {
  // Jobs of a million hours, which would run for seconds: each is stopped where it is.
  std::vector<JobInputs> jobs(3, exampleJob("1000000"));
  for (JobInputs& job : jobs) job.files["LD.txt"] = "0 1\n";
  JobPool pool(jobs, 2, KeptResults::kFinal, {});
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  pool.cancel();
  ASSERT_TRUE(pool.wait(-1));
  EXPECT_EQ(pool.done(), 2U);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(pool.outcome(k).stoppedBy, SIGINT) << pool.outcome(k).failure;
    EXPECT_FALSE(pool.outcome(k).results);
  }
  EXPECT_FALSE(pool.ran(2));

  Cancellation asked;
  asked.request(SIGTERM);
  const JobOutcome alone = runInProcess(exampleJob("48"), KeptResults::kAll, &asked);
  EXPECT_EQ(alone.stoppedBy, SIGTERM);
  EXPECT_FALSE(alone.results);
}

}  // namespace
}  // namespace zelquin
