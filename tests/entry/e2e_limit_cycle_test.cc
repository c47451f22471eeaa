// Whole limit-cycle jobs of the built program: an integrator run leaves the seed, a "bvp4c"
// run searches from it, and the cycle it writes is checked against the model by an
// independent tight integration from its first row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "engine/solver_table.h"
#include "platform/messages.h"

namespace zelquin::e2e {
namespace {

// The search needs the boundary-value solver in this build.
bool haveSearch() { return static_cast<bool>(solverTable().back().search); }
#define REQUIRE_SEARCH()                                       \
  if (!haveSearch()) {                                         \
    GTEST_SKIP() << "this build has no boundary-value solver"; \
  }

const std::string kNineStates = "1 2 3 4 5 6 7 22 26\n";
const std::string kFound(messages::kLimitCycleFound);
const std::string kNotConverged(messages::kLimitCycleNotConverged);
const std::string kNotFound(messages::kLimitCycleNotFound);

// A 12:12 light schedule from `from` to `to` hours, lights on at every multiple of 24.
std::string lightDark(int from, int to) {
  std::string text;
  for (int t = from; t <= to; t += 12) text += std::to_string(t) + ((t / 12) % 2 ? " 0\n" : " 1\n");
  return text;
}

// The parameter sets' files, from the model jobs of the fixtures: A entrains to 12:12 light,
// D settles on a 48 h pattern.
std::string fixtureOf(char set, const char* name) {
  return readBytes(kFixtures / "model_jobs" / (set == 'A' ? "entrained_a" : "perturbed_d") / name);
}
std::string paramsOf(char set) { return fixtureOf(set, "Params.txt"); }
std::string statesOf(char set) { return fixtureOf(set, "States.txt"); }

// A job of the nine state codes under light from 0 to `lightTo` hours, no other input.
Files nineStateJob(const std::string& settings, const std::string& params,
                   const std::string& states, int lightTo) {
  return {{"Settings.txt", settings},
          {kModel + ".ops", kNineStates},
          {"Params.txt", params},
          {"States.txt", states},
          {"LD.txt", lightDark(0, lightTo)}};
}

const std::string kSeedSettings = "maxStep=1\nrelt=1e-6\nabst=1e-9\nrefine=1\nsolver=ode45\n";
const std::string kSearchSettings = "solver=bvp4c\nNMax=1000\n";

// A written table: the times and the rows.
struct Trajectory {
  std::vector<double> t;
  std::vector<std::vector<double>> y;
};

Trajectory trajectoryOf(const Files& files, std::size_t n) {
  Trajectory result;
  result.t = numbersOf(files.at("Time.txt"));
  const std::vector<double> data = numbersOf(files.at("Data.txt"));
  for (std::size_t k = 0; k + n <= data.size(); k += n) {
    result.y.emplace_back(data.begin() + std::ptrdiff_t(k), data.begin() + std::ptrdiff_t(k + n));
  }
  return result;
}

// The rows of `whole` from the last one at or before `from` on, as a run writes them.
Files seedFrom(const Trajectory& whole, double from, double to) {
  std::size_t first = 0;
  while (first + 1 < whole.t.size() && whole.t[first + 1] <= from) ++first;
  std::string times, data;
  char buffer[64];
  for (std::size_t k = first; k < whole.t.size() && whole.t[k] <= to; ++k) {
    std::snprintf(buffer, sizeof buffer, "%f\t\n", whole.t[k]);
    times += buffer;
    for (const double v : whole.y[k]) {
      std::snprintf(buffer, sizeof buffer, "%f\t", v);
      data += buffer;
    }
    data += "\n";
  }
  return {{"Time.txt", times}, {"Data.txt", data}};
}

struct JobResult {
  Outcome outcome;
  Files files;
};

JobResult runJob(const Files& files, const std::vector<std::string>& args, unsigned seconds = 60) {
  JobDirectory dir;
  dir.put(files);
  JobResult result;
  result.outcome = dir.run(args, {seconds, std::nullopt});
  result.files = dir.contents();
  return result;
}

std::string returnMsg(const JobResult& job) {
  const auto found = job.files.find("ReturnMsg.txt");
  return found == job.files.end() ? "(none)" : found->second;
}

// The state at `t` of `path` by linear interpolation between its rows.
std::vector<double> at(const Trajectory& path, double t) {
  const auto upper = std::upper_bound(path.t.begin(), path.t.end(), t);
  if (upper == path.t.begin()) return path.y.front();
  if (upper == path.t.end()) return path.y.back();
  const std::size_t k = std::size_t(upper - path.t.begin());
  const double t0 = path.t[k - 1], t1 = path.t[k];
  const double w = t1 > t0 ? (t - t0) / (t1 - t0) : 0;
  std::vector<double> y(path.y[k].size());
  for (std::size_t c = 0; c < y.size(); ++c) y[c] = (1 - w) * path.y[k - 1][c] + w * path.y[k][c];
  return y;
}

// Written values carry six decimals: two that round the same number may differ by one unit
// of the last one.
constexpr double kPrinted = 1e-6;
// The boundary-value solver's default tolerance on the residual, relative to the solution.
constexpr double kSolverRelTol = 1e-3;

// How far a cycle is from being one: its largest difference between the first and the last
// row, and its largest distance beyond the printing from an independent tight integration
// from its first row, relative to that component's largest magnitude over the cycle.
struct CycleCheck {
  double closure = 0;
  double deviation = 0;
};

CycleCheck checkCycle(const Trajectory& cycle, const std::string& params) {
  const std::size_t n = cycle.y.front().size();
  std::vector<double> scale(n, 0.0);
  for (const auto& row : cycle.y) {
    for (std::size_t c = 0; c < n; ++c) scale[c] = std::max(scale[c], std::abs(row[c]));
  }
  CycleCheck check;
  for (std::size_t c = 0; c < n; ++c) {
    check.closure = std::max(check.closure, std::abs(cycle.y.front()[c] - cycle.y.back()[c]));
  }

  // The model depends on time only through the light, which repeats every 24 h: the
  // integration starts at 0 from the cycle's first row, which lies at a lights-on.
  const double t0 = cycle.t.front();
  const double span = cycle.t.back() - t0;
  EXPECT_EQ(std::fmod(t0, 24.0), 0);
  std::string states;
  for (const double v : cycle.y.front()) states += std::to_string(v) + "\n";
  const Files job = nineStateJob("maxStep=0.01\nrelt=1e-10\nabst=1e-12\nrefine=1\nsolver=ode45\n",
                                 params, states, int(span) + 48);
  const JobResult reference = runJob(job, {kModel, std::to_string(span)}, 120);
  EXPECT_EQ(returnMsg(reference), "(none)");
  // Linear interpolation between its steps of at most 0.01 h errs by about 1e-5 |y''|.
  const Trajectory truth = trajectoryOf(reference.files, n);
  std::vector<double> worst(n, 0.0);
  for (std::size_t k = 0; k < cycle.t.size(); ++k) {
    const std::vector<double> expected = at(truth, cycle.t[k] - t0);
    for (std::size_t c = 0; c < n; ++c) {
      worst[c] = std::max(worst[c], std::abs(cycle.y[k][c] - expected[c]));
    }
  }
  for (std::size_t c = 0; c < n; ++c) {
    const double beyond = std::max(0.0, worst[c] - kPrinted);
    if (scale[c] > 0) check.deviation = std::max(check.deviation, beyond / scale[c]);
    if (scale[c] == 0) check.deviation = std::max(check.deviation, beyond);
  }
  return check;
}

// Set A under 12:12 light: 48 h from lights-on give the seed, whose last day is searched.
class SetALimitCycleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const Files job = nineStateJob(kSeedSettings, paramsOf('A'), statesOf('A'), 96);
    const JobResult run = runJob(job, {kModel, "48"});
    ASSERT_EQ(returnMsg(run), "(none)");
    seedRun_ = new Trajectory(trajectoryOf(run.files, 9));
  }
  static void TearDownTestSuite() {
    delete seedRun_;
    seedRun_ = nullptr;
  }

  // A search job on `seed` over the light of days 0 to 4; tmax sizes the zero tables.
  static Files searchJob(const Files& seed, const std::string& settings = kSearchSettings) {
    Files job = nineStateJob(settings, paramsOf('A'), statesOf('A'), 96);
    job.insert(seed.begin(), seed.end());
    return job;
  }

  static Trajectory* seedRun_;
};
Trajectory* SetALimitCycleTest::seedRun_ = nullptr;

TEST_F(SetALimitCycleTest, TheEntrainedDayIsFoundAndIsACycleOfTheModel) {
  REQUIRE_SEARCH();
  const Files seed = seedFrom(*seedRun_, 24, 48);
  const JobResult search = runJob(searchJob(seed), {kModel, "24"});
  ASSERT_EQ(search.outcome.exitStatus, 0);
  ASSERT_EQ(returnMsg(search), kFound);
  const Trajectory cycle = trajectoryOf(search.files, 9);
  ASSERT_GE(cycle.t.size(), 2U);
  EXPECT_EQ(cycle.t.size(), cycle.y.size());
  EXPECT_EQ(cycle.t.front(), 24);
  EXPECT_EQ(cycle.t.back(), 48);
  // The light schedule's switch at 36 h is a mesh time.
  EXPECT_NE(std::find(cycle.t.begin(), cycle.t.end(), 36.0), cycle.t.end());
  // The light column keeps the zeros planned for 24 h (50 rows), cut to the mesh's rows.
  const std::vector<double> light = numbersOf(search.files.at("LD.txt"));
  EXPECT_EQ(light.size(), std::min<std::size_t>(50, cycle.t.size()));
  EXPECT_TRUE(std::all_of(light.begin(), light.end(), [](double v) { return v == 0; }));

  const CycleCheck check = checkCycle(cycle, paramsOf('A'));
  RecordProperty("closure", std::to_string(check.closure));
  RecordProperty("deviation", std::to_string(check.deviation));
  std::printf("set A, 24 h: %zu mesh times, closure %.2e, deviation %.2e\n", cycle.t.size(),
              check.closure, check.deviation);
  EXPECT_LE(check.closure, kPrinted);
  EXPECT_LE(check.deviation, kSolverRelTol);
}

TEST_F(SetALimitCycleTest, RepeatedTimesAtTheLightSwitchesAreMerged) {
  REQUIRE_SEARCH();
  Files seed = seedFrom(*seedRun_, 24, 48);
  // Every row at a light switch written twice, as steps shorter than the six decimals print.
  const Trajectory rows = trajectoryOf(seed, 9);
  Trajectory doubled;
  for (std::size_t k = 0; k < rows.t.size(); ++k) {
    doubled.t.push_back(rows.t[k]);
    doubled.y.push_back(rows.y[k]);
    if (rows.t[k] == 36 || rows.t[k] == 24 || rows.t[k] == 48) {
      doubled.t.push_back(rows.t[k]);
      doubled.y.push_back(rows.y[k]);
    }
  }
  seed = seedFrom(doubled, 24, 48);
  const JobResult search = runJob(searchJob(seed), {kModel, "24"});
  ASSERT_EQ(returnMsg(search), kFound);
  const Trajectory cycle = trajectoryOf(search.files, 9);
  for (std::size_t k = 1; k < cycle.t.size(); ++k) EXPECT_LT(cycle.t[k - 1], cycle.t[k]);
  const CycleCheck check = checkCycle(cycle, paramsOf('A'));
  EXPECT_LE(check.closure, kPrinted);
  EXPECT_LE(check.deviation, kSolverRelTol);
}

// Inputs the search cannot use end in one of its outcomes or in a failure message, never in
// a crash or a hang.
TEST_F(SetALimitCycleTest, BadSeedsAndNMaxEndInAnOutcomeOrAMessage) {
  REQUIRE_SEARCH();
  const Files good = seedFrom(*seedRun_, 24, 48);
  struct Case {
    const char* name;
    Files seed;
    std::string settings;
  };
  std::vector<Case> cases;
  const auto withData = [&](const char* name, const std::function<void(Files&)>& change) {
    Files seed = good;
    change(seed);
    cases.push_back({name, seed, kSearchSettings});
  };
  withData("NaN", [](Files& f) { f["Data.txt"].replace(0, 8, "NaN     "); });
  withData("Inf", [](Files& f) { f["Data.txt"].replace(0, 8, "Inf     "); });
  withData("one row", [](Files& f) {
    f["Time.txt"] = "24.000000\t\n";
    f["Data.txt"] = f["Data.txt"].substr(0, f["Data.txt"].find('\n') + 1);
  });
  withData("decreasing", [&](Files& f) {
    const Trajectory rows = trajectoryOf(good, 9);
    std::string times;
    for (auto t = rows.t.rbegin(); t != rows.t.rend(); ++t) times += std::to_string(*t) + "\n";
    f["Time.txt"] = times;
  });
  for (const char* nmax : {"abc", "0", "-5", "1e9", "", "2"}) {
    cases.push_back({nmax, good, "solver=bvp4c\nNMax=" + std::string(nmax) + "\n"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JobResult search = runJob(searchJob(c.seed, c.settings), {kModel, "24"});
    EXPECT_EQ(search.outcome.exitStatus, 0);
    EXPECT_FALSE(search.outcome.signal);
    const std::string message = returnMsg(search);
    EXPECT_NE(message, "(none)");
    if (message == kFound || message == kNotConverged || message == kNotFound) {
      EXPECT_TRUE(search.files.count("Time.txt") && search.files.count("Data.txt"));
    }
    std::printf("%-10s -> %s\n", c.name, message.c_str());
  }
}

// An NMax text that is not a finite positive whole number fails the search, which then
// gives the seed back; one beyond the range of a double is no exception.
TEST_F(SetALimitCycleTest, AnNMaxThatIsNoFinitePositiveWholeNumberGivesTheSeedBack) {
  REQUIRE_SEARCH();
  const Files seed = seedFrom(*seedRun_, 24, 48);
  for (const char* nmax : {"abc", "-5", "inf", "1e400"}) {
    SCOPED_TRACE(nmax);
    const JobResult search =
        runJob(searchJob(seed, "solver=bvp4c\nNMax=" + std::string(nmax) + "\n"), {kModel, "24"});
    EXPECT_EQ(returnMsg(search), kNotFound);
    for (const char* name : {"Time.txt", "Data.txt"}) {
      EXPECT_EQ(numbersOf(search.files.at(name)), numbersOf(seed.at(name))) << name;
    }
  }
}

// A "Data.txt" of several gigabytes (sparse, so that the test writes none of it) ends the
// run with the memory message naming it, at once: its size is charged before a byte of it
// is read. It is left in place, as every seed file that fails.
TEST_F(SetALimitCycleTest, ASeedOfGigabytesEndsTheRunWithTheMemoryMessageAtOnce) {
  REQUIRE_SEARCH();
  Files job = searchJob(seedFrom(*seedRun_, 24, 48));
  job["Data.txt"] = "";
  JobDirectory dir;
  dir.put(job);
  std::filesystem::resize_file(dir.path() / "Data.txt", std::uintmax_t{3} << 30);
  // Under a limit of its address space below the file's size, as a host may set one: a
  // reading that took the file first would be refused by the system, not by the run.
  std::optional<rlim_t> addressSpace = rlim_t{512} << 20;
#ifdef ZELQUIN_ADDRESS_SANITIZER
  addressSpace.reset();  // its shadow memory needs terabytes of address space
#endif
  const Outcome outcome = dir.run({kModel, "24"}, {30, std::nullopt}, addressSpace);
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_FALSE(outcome.signal);
  const std::string message = dir.file("ReturnMsg.txt").value_or("(none)");
  EXPECT_TRUE(message.starts_with("\"Data.txt\" does not fit in the run's memory limit of "))
      << message;
  // The limit is what the address space leaves, and only a larger one raises it.
  EXPECT_TRUE(message.ends_with(
      addressSpace ? " It is what the process's address-space limit (ulimit -v, 512 MB) leaves, "
                     "less a margin: a larger address-space limit raises it."
                   : std::string(messages::kRaiseMemoryLimit)))
      << message;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "Data.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "Time.txt"));
}

// A state perturbation cuts the run into two spans: the first searches and deletes the
// seed, the second finds it gone, and the run ends with no result written.
TEST_F(SetALimitCycleTest, ASecondSpanEndsTheRunOnTheMissingSeed) {
  REQUIRE_SEARCH();
  Files job = searchJob(seedFrom(*seedRun_, 24, 48));
  job[kModel + ".stpt"] = "1 12 0.1 a\n";
  const JobResult search = runJob(job, {kModel, "24"});
  EXPECT_EQ(search.outcome.exitStatus, 0);
  EXPECT_EQ(returnMsg(search),
            "The limit-cycle search reads its seed once, but the state perturbations of "
            "\"m.stpt\" cut the run into 2 spans: the first span's search read and deleted "
            "\"Time.txt\" and \"Data.txt\", and the span from 12 h finds no seed.");
  for (const char* gone : {"Time.txt", "Data.txt", "Settings.txt", "LD.txt"}) {
    EXPECT_EQ(search.files.count(gone), 0U) << gone;
  }
  EXPECT_EQ(search.files.count(kModel + ".stpt"), 1U);
}

// Set D: its 24 h cycle is unstable, its 48 h one stable.
class SetDLimitCycleTest : public ::testing::Test {
 protected:
  static Files job(const std::string& settings, const std::string& states, int lightTo) {
    return nineStateJob(settings, paramsOf('D'), states, lightTo);
  }
};

TEST_F(SetDLimitCycleTest, TheSearchesOfOneAndTwoDays) {
  REQUIRE_SEARCH();
  const std::string states = statesOf('D');
  // Twelve days settle onto the 48 h pattern; the last two days are the seed.
  const JobResult run = runJob(job(kSeedSettings, states, 400), {kModel, "288"});
  ASSERT_EQ(returnMsg(run), "(none)");
  const Trajectory whole = trajectoryOf(run.files, 9);

  for (const int days : {1, 2}) {
    SCOPED_TRACE(std::to_string(days) + " day(s)");
    const double to = 288, from = to - 24.0 * days;
    Files search = job(kSearchSettings, states, 400);
    const Files seed = seedFrom(whole, from, to);
    search.insert(seed.begin(), seed.end());
    const JobResult result = runJob(search, {kModel, std::to_string(24 * days)});
    ASSERT_EQ(result.outcome.exitStatus, 0);
    const std::string message = returnMsg(result);
    std::printf("set D, %d day(s): %s\n", days, message.c_str());
    if (days == 2) {
      EXPECT_EQ(message, kFound);
    }
    if (message != kFound) {
      EXPECT_TRUE(message == kNotConverged || message == kNotFound) << message;
      continue;
    }
    const Trajectory cycle = trajectoryOf(result.files, 9);
    const CycleCheck check = checkCycle(cycle, paramsOf('D'));
    std::printf("  %zu mesh times, closure %.2e, deviation %.2e\n", cycle.t.size(), check.closure,
                check.deviation);
    EXPECT_LE(check.closure, kPrinted);
    // The unstable 24 h cycle grows its errors by about 1.13 a day: over one day the
    // integration stays as close as to the stable one.
    EXPECT_LE(check.deviation, kSolverRelTol);
    // State 1 at dawn: about 0.5552 on the 24 h cycle, near 0.213 and 1.091 in turn on the
    // 48 h one (from the parameter set's own description, found by long integrations).
    const double dawn = cycle.y.front()[0];
    std::printf("  state 1 at the dawns: %f, %f\n", dawn, at(cycle, cycle.t.front() + 24)[0]);
    if (days == 1) {
      EXPECT_NEAR(dawn, 0.5552, 5e-4);
    } else {
      const double other = at(cycle, cycle.t.front() + 24)[0];
      EXPECT_NEAR(std::min(dawn, other), 0.213, 5e-4);
      EXPECT_NEAR(std::max(dawn, other), 1.091, 5e-4);
    }
  }
}

// The host's way: a run from the set's own states leaves its whole table as the seed, and
// the search follows in the same directory. Integrators and refinements that sample the
// day so finely that any finer mesh passes NMax still leave a seed of the 24 h cycle.
TEST_F(SetDLimitCycleTest, SeedsOfMoreRowsThanNMaxFromTheIntegratorsFindTheCycle) {
  REQUIRE_SEARCH();
  const std::string states = statesOf('D');
  struct Case {
    const char* solver;
    int refine;
  };
  for (const Case c : {Case{"ode23", 1}, Case{"ode15s", 4}, Case{"ode23s", 1}}) {
    SCOPED_TRACE(std::string(c.solver) + " refine " + std::to_string(c.refine));
    const std::string settings =
        "maxStep=1\nrelt=1e-6\nabst=1e-9\nrefine=" + std::to_string(c.refine) +
        "\nsolver=" + c.solver + "\n";
    JobDirectory dir;
    dir.put(job(settings, states, 48));
    ASSERT_EQ(dir.run({kModel, "24"}, {60, std::nullopt}).exitStatus, 0);
    ASSERT_FALSE(dir.file("ReturnMsg.txt").has_value());
    const std::size_t seedRows = numbersOf(dir.file("Time.txt").value_or("")).size();
    EXPECT_GT(seedRows, 900U);
    // The next job's inputs, its light schedule in place of the sampled light written.
    dir.put(job(kSearchSettings, states, 48));
    ASSERT_EQ(dir.run({kModel, "24"}, {60, std::nullopt}).exitStatus, 0);
    ASSERT_EQ(dir.file("ReturnMsg.txt").value_or("(none)"), kFound);
    const Files result = dir.contents();
    const Trajectory cycle = trajectoryOf(result, 9);
    const CycleCheck check = checkCycle(cycle, paramsOf('D'));
    std::printf(
        "set D, %s refine %d: %zu seed rows, %zu mesh times, closure %.2e, deviation "
        "%.2e\n",
        c.solver, c.refine, seedRows, cycle.t.size(), check.closure, check.deviation);
    EXPECT_LE(check.closure, kPrinted);
    EXPECT_LE(check.deviation, kSolverRelTol);
    EXPECT_NEAR(cycle.y.front()[0], 0.5552, 5e-4);
  }
}

}  // namespace
}  // namespace zelquin::e2e
