// The model's cycles on jobs in memory: a seed given as numbers is the seed the search
// reads, bit for bit; the free cycle and the multipliers of set A in darkness against the
// SciPy reference (tests/fixtures/cycle_reference.txt: period 23.656361269020181 h), and its
// phase response within the job's memory limit; a job whose inputs change is refused with
// its reason; a stop asked ends each at once.
#include "entry/in_process_cycles.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "entry/in_process_job.h"
#include "platform/cancellation.h"

namespace zelquin {
namespace {

constexpr double kReferencePeriod = 23.656361269020181;

std::string exampleFile(const std::string& name) {
  std::ifstream in(std::string(ZELQUIN_SOURCE_DIR) + "/examples/job/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Set A from its state at lights-on, the nine states as outputs, under `light` for 240 h.
JobInputs setA(const std::string& light) {
  JobInputs job;
  job.files = {{"Settings.txt", exampleFile("Settings.txt")},
               {"Params.txt", exampleFile("Params.txt")},
               {"States.txt", exampleFile("States.txt")},
               {"LD.txt", light},
               {"m.ops", "1 2 3 4 5 6 7 22 26\n"}};
  job.modelname = "m";
  job.tmax = "240";
  return job;
}

SeedTables seedOf(const JobInputs& job) {
  JobOutcome run = runInProcess(job, KeptResults::kAll);
  EXPECT_TRUE(run.results) << run.failure;
  return {run.results->t->values, std::move(*run.results->data)};
}

TEST(InProcessCyclesTest, ASeedGivenAsNumbersIsReadAsThoseNumbers) {
  const std::vector<double> awkward = {0.1,
                                       1.0 / 3,
                                       -0.0,
                                       std::numeric_limits<double>::denorm_min(),
                                       std::numeric_limits<double>::max(),
                                       123456789.12345679,
                                       -2.5e-17,
                                       std::nextafter(1.0, 2.0),
                                       7,
                                       std::numeric_limits<double>::infinity()};
  DenseTable seed;
  seed.rows = 2;
  seed.cols = 5;
  seed.values = awkward;
  JobInputs job = setA("0 0\n");
  addSeedFiles(job.files, {0, 1.0 / 7}, seed);
  const SeedTables read = readSeedInputs(job, 5);
  ASSERT_EQ(read.t.size(), 2U);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(read.t[1]), std::bit_cast<std::uint64_t>(1.0 / 7));
  ASSERT_EQ(read.y.values.size(), awkward.size());
  for (std::size_t k = 0; k < awkward.size(); ++k) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(read.y.values[k]),
              std::bit_cast<std::uint64_t>(awkward[k]))
        << k;
  }
}

TEST(InProcessCyclesTest, SetAInDarknessHasItsFreeCycleAMultiplierAtOneAndAPhaseResponse) {
  const JobInputs dark = setA("0 0\n");
  const SeedTables seed = seedOf(dark);
  bvp::FreeCycleOptions options;
  options.relTol = 1e-6;
  options.absTol = 1e-9;
  const InProcessOutcome<bvp::FreeCycle> free =
      freeCycleInProcess(dark, seed, 24, options, nullptr);
  ASSERT_TRUE(free.value) << free.failure;
  const bvp::FreeCycle& cycle = *free.value;
  ASSERT_EQ(cycle.outcome, bvp::CycleOutcome::kFound) << cycle.message;
  EXPECT_LT(std::abs(cycle.period / kReferencePeriod - 1), 1e-6);

  const std::vector<double> start(cycle.y.col(0).data(), cycle.y.col(0).data() + 9);
  const InProcessOutcome<ode::Floquet> floquet =
      floquetInProcess(dark, cycle.t.front(), cycle.period, start, {}, nullptr);
  ASSERT_TRUE(floquet.value) << floquet.failure;
  EXPECT_LT(std::abs(floquet.value->multipliers[floquet.value->nearestOne] - 1.0), 1e-4);

  // The phase response along it: z . f = 1, which the flow keeps, at its start after the
  // adjoint's integration back over the period (1.9e-8 off at RelTol 1e-10, measured), and
  // its points held to the job's memory limit.
  const InProcessOutcome<ModelPhaseResponse> response =
      phaseResponseInProcess(dark, cycle.t.front(), cycle.period, start, {}, nullptr);
  ASSERT_TRUE(response.value) << response.failure;
  const ode::PhaseResponse& p = response.value->response;
  EXPECT_NEAR(p.z.col(0).dot(p.dy.col(0)), 1, 1e-6);
  JobInputs small = dark;
  small.files["Settings.txt"] += "maxMemoryMB=0.25\n";
  const InProcessOutcome<ModelPhaseResponse> tooLarge =
      phaseResponseInProcess(small, cycle.t.front(), cycle.period, start, {}, nullptr);
  EXPECT_FALSE(tooLarge.value);
  EXPECT_EQ(tooLarge.failure.rfind("The phase response needs more memory for the cycle's points "
                                   "than the run's limit of 0.25 MB leaves.",
                                   0),
            0U)
      << tooLarge.failure;

  // A stop asked before any of them starts ends it at its first check.
  Cancellation asked;
  asked.request(SIGINT);
  EXPECT_EQ(freeCycleInProcess(dark, seed, 24, options, &asked).stoppedBy, SIGINT);
  EXPECT_EQ(floquetInProcess(dark, 0, 24, start, {}, &asked).stoppedBy, SIGINT);
  EXPECT_EQ(phaseResponseInProcess(dark, 0, 24, start, {}, &asked).stoppedBy, SIGINT);
}

TEST(InProcessCyclesTest, AJobWhoseInputsChangeOrCannotBeReadIsAFailure) {
  const SeedTables seed = seedOf(setA("0 0\n"));
  const InProcessOutcome<bvp::FreeCycle> forced =
      freeCycleInProcess(setA("0 1\n12 0\n24 1\n"), seed, 24, {}, nullptr);
  EXPECT_FALSE(forced.value);
  EXPECT_EQ(forced.failure,
            "A free cycle needs the model's inputs constant in time, but they change at 12 h "
            "and later (the light schedule or a parameter window).");
  JobInputs unreadable = setA("0 0\n");
  unreadable.files.erase("Params.txt");
  const InProcessOutcome<ode::Floquet> floquet =
      floquetInProcess(unreadable, 0, 24, std::vector<double>(9, 1.0), {}, nullptr);
  EXPECT_FALSE(floquet.value);
  EXPECT_EQ(floquet.failure, runInProcess(unreadable, KeptResults::kAll).failure);
}

}  // namespace
}  // namespace zelquin
