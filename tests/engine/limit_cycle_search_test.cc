// The limit-cycle search with a stand-in boundary-value solver: the three outcomes with their
// messages and tables, what the solver is handed, the warning record, the memory it may take,
// and the dispatch around it.
#include "engine/limit_cycle_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/solver_table.h"
#include "model/equations.h"
#include "model/jacobian.h"
#include "model/model_test_support.h"
#include "platform/cancellation.h"
#include "platform/failure.h"
#include "platform/memory_budget.h"
#include "platform/memory_file_system.h"
#include "platform/messages.h"

namespace zelquin {
namespace {

using testing::failureOf;
using testing::stateWithLight;
using testing::tableOf;

// What the stand-in does once it is called.
enum class Act {
  kConverge,      // returns `solution`, raising no warning
  kWarn,          // returns `solution` after a warning with an identifier
  kWarnNoId,      // returns `solution` after a warning whose identifier is empty
  kThrow,         // raises a failure of its own
  kEvaluateSeed,  // evaluates f at the seed's first point, then returns `solution`
  kGrow,          // asks for `growBytes` more storage, then returns `solution`
  kStop,          // a stop is asked (of `toStop`), and noticed as a Newton iteration does
};

struct StandIn {
  Act act = Act::kConverge;
  bvp::BvpSolution solution;
  std::size_t growBytes = 0;
  Cancellation* toStop = nullptr;

  // What the call was handed.
  int calls = 0;
  bvp::BvpGuess guess;
  bvp::BvpOptions options;
  bvp::WarningRecord atEntry;
  ode::RightHandSide f;
  bvp::BoundaryConditions bc;

  bvp::BvpSolution operator()(const ode::RightHandSide& rhs, const bvp::BoundaryConditions& g,
                              const bvp::BvpGuess& solinit, const bvp::BvpOptions& opts,
                              bvp::WarningRecord& warnings) {
    ++calls;
    f = rhs;
    bc = g;
    guess = solinit;
    options = opts;
    atEntry = warnings;
    switch (act) {
      case Act::kConverge:
        break;
      case Act::kWarn:
        warnings.message = "Unable to meet the tolerance.";
        warnings.identifier = "bvp4c:NMaxExceeded";
        break;
      case Act::kWarnNoId:
        warnings.message = "A warning without an identifier.";
        break;
      case Act::kThrow:
        throw Failure("The Jacobian is singular.");
      case Act::kEvaluateSeed: {
        Vector dydt;
        rhs(solinit.x.front(), solinit.y.col(0), dydt);
        break;
      }
      case Act::kGrow:
        opts.beforeGrowth(growBytes);
        break;
      case Act::kStop:
        if (toStop != nullptr) toStop->request(SIGTERM);
        checkStop(opts.cancellation);
        break;
    }
    return solution;
  }
};

// The seed's text as a run writes it: "%f" and a tab after every value.
std::string timesText(const std::vector<double>& t) {
  std::string text;
  for (const double v : t) text += std::to_string(v) + "\t\n";
  return text;
}
std::string rowsText(const std::vector<std::vector<double>>& rows) {
  std::string text;
  for (const auto& row : rows) {
    for (const double v : row) text += std::to_string(v) + "\t";
    text += "\n";
  }
  return text;
}

std::vector<double> column(const Table& table, std::size_t c) {
  std::vector<double> values;
  for (std::uint64_t r = 0; r < table.rows(); ++r) values.push_back(table.at(r, c));
  return values;
}
std::vector<std::vector<double>> rowsOf(const Table& table) {
  std::vector<std::vector<double>> rows;
  for (std::uint64_t r = 0; r < table.rows(); ++r) {
    std::vector<double> row;
    for (std::size_t c = 0; c < table.cols(); ++c) row.push_back(table.at(r, c));
    rows.push_back(row);
  }
  return rows;
}

class LimitCycleSearchTest : public ::testing::Test {
 protected:
  // A 12:12 light schedule, the nine state codes, tables planned for 50 rows with an LD
  // column, and a seed of three times over one day.
  void SetUp() override {
    files_.files.clear();
    lastwarn_.clear();
    solver_ = StandIn{};
    std::vector<double> P(34);
    for (std::size_t k = 0; k < P.size(); ++k) P[k] = 0.3 + 0.01 * double(k);
    state_ = stateWithLight(P, 1);
    context_ = RunContext();
    state_.LD_DEF = tableOf({{0, 1}, {12, 0}, {24, 1}, {36, 0}});
    state_.OPREQUIRED = {1, 2, 3, 4, 5, 6, 7, 22, 26};
    state_.OUTPUT.assign(9, 0.0);
    state_.RESULTS = Table(50, 9, context_.memory);
    state_.TIME_POINTS = Table(50, 1, context_.memory);
    state_.LD_CYCLE = Table(50, 1, context_.memory);
    putSeed(seedTimes_, seedRows_);

    // The cycle the stand-in returns: five mesh times, row k of value k + c / 10.
    solver_.solution.x = {0, 6, 12, 18, 24};
    solver_.solution.y = Matrix(9, 5);
    for (Eigen::Index k = 0; k < 5; ++k) {
      for (Eigen::Index c = 0; c < 9; ++c) solver_.solution.y(c, k) = double(k) + double(c) / 10;
    }
  }

  void putSeed(const std::vector<double>& t, const std::vector<std::vector<double>>& rows) {
    files_.files["Time.txt"] = timesText(t);
    files_.files["Data.txt"] = rowsText(rows);
  }

  std::uint64_t search() {
    return searchLimitCycle(state_, context_, files_, std::ref(solver_), options_, lastwarn_);
  }
  std::string returnMsg() const {
    const auto found = files_.files.find("ReturnMsg.txt");
    return found == files_.files.end() ? "(none)" : found->second;
  }

  RunState state_;
  RunContext context_;
  MemoryFileSystem files_;
  BvpRunOptions options_{"1000"};
  bvp::WarningRecord lastwarn_;
  StandIn solver_;
  std::vector<double> seedTimes_{0, 12, 24};
  std::vector<std::vector<double>> seedRows_{{1, 2, 3, 4, 5, 6, 7, 0, 0},
                                             {1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 0, 0},
                                             {1, 2, 3, 4, 5, 6, 7, 0, 0}};
};

TEST_F(LimitCycleSearchTest, EachOutcomeReportsItsMessageAndTakesTheCycleOrTheSeed) {
  const std::vector<std::vector<double>> cycleRows = [&] {
    std::vector<std::vector<double>> rows;
    for (Eigen::Index k = 0; k < 5; ++k) {
      rows.emplace_back(solver_.solution.y.col(k).data(), solver_.solution.y.col(k).data() + 9);
    }
    return rows;
  }();
  struct Case {
    Act act;
    std::string_view message;
    bool cycle;  // the cycle is taken, else the seed
  };
  const Case cases[] = {
      {Act::kConverge, messages::kLimitCycleFound, true},
      {Act::kWarnNoId, messages::kLimitCycleFound, true},
      {Act::kWarn, messages::kLimitCycleNotConverged, false},
      {Act::kThrow, messages::kLimitCycleNotFound, false},
      // The model refuses a seed row of two values: a failure inside the solve.
      {Act::kEvaluateSeed, messages::kLimitCycleNotFound, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.message) + " / act " + std::to_string(int(c.act)));
    SetUp();
    solver_.act = c.act;
    if (c.act == Act::kEvaluateSeed) {
      state_.OPREQUIRED = {1, 2};
      putSeed({0, 12, 24}, {{1, 2}, {3, 4}, {1, 2}});
    }
    const std::uint64_t rows = search();
    EXPECT_EQ(solver_.calls, 1);
    EXPECT_EQ(returnMsg(), c.message);
    // Both seed files are consumed whatever the outcome, and stay on disk until the
    // outcome's files replace them.
    EXPECT_EQ(context_.results.seedKept, (std::vector<std::string>{"Time.txt", "Data.txt"}));
    EXPECT_EQ(files_.files.count("Time.txt"), 1U);
    EXPECT_EQ(files_.files.count("Data.txt"), 1U);
    if (c.cycle) {
      EXPECT_EQ(rows, 5U);
      EXPECT_EQ(column(state_.TIME_POINTS, 0), solver_.solution.x);
      EXPECT_EQ(rowsOf(state_.RESULTS), cycleRows);
    } else if (c.act == Act::kEvaluateSeed) {
      EXPECT_EQ(rows, 3U);
      EXPECT_EQ(rowsOf(state_.RESULTS), (std::vector<std::vector<double>>{{1, 2}, {3, 4}, {1, 2}}));
    } else {
      EXPECT_EQ(rows, 3U);
      EXPECT_EQ(column(state_.TIME_POINTS, 0), seedTimes_);
      EXPECT_EQ(rowsOf(state_.RESULTS), seedRows_);
    }
    EXPECT_EQ(state_.TIME_POINTS.rows(), rows);
    // Nothing samples the light: the planned zeros stay.
    EXPECT_EQ(state_.LD_CYCLE.rows(), 50U);
    EXPECT_EQ(state_.LD_CYCLE.storedRows(), 0U);
  }
}

// A stop is no failed search: it passes the guard around the solver, no status is written,
// and the seed stays on disk, consumed, for the run's end to keep it.
TEST_F(LimitCycleSearchTest, AStopInsideTheSolverEndsTheRunWithTheSeedKept) {
  Cancellation cancellation;
  solver_.act = Act::kStop;
  EXPECT_EQ(search(), 5U) << "a run that cannot be stopped goes on";
  SetUp();
  context_.cancellation = &cancellation;
  solver_.act = Act::kStop;
  solver_.toStop = &cancellation;
  try {
    search();
    ADD_FAILURE() << "the search went on";
  } catch (const Stopped& stop) {
    EXPECT_EQ(stop.signal, SIGTERM);
  }
  EXPECT_EQ(solver_.calls, 1);
  EXPECT_EQ(returnMsg(), "(none)");
  EXPECT_EQ(files_.files.at("Time.txt"), timesText(seedTimes_));
  EXPECT_EQ(files_.files.at("Data.txt"), rowsText(seedRows_));
  EXPECT_EQ(context_.results.seedKept, (std::vector<std::string>{"Time.txt", "Data.txt"}));
}

TEST_F(LimitCycleSearchTest, AWarningLeftFromBeforeTheSearchDoesNotCount) {
  lastwarn_ = {"An earlier warning.", "earlier:Warning"};
  EXPECT_EQ(search(), 5U);
  EXPECT_EQ(solver_.atEntry.identifier, "");
  EXPECT_EQ(solver_.atEntry.message, "");
  EXPECT_EQ(returnMsg(), messages::kLimitCycleFound);
}

TEST_F(LimitCycleSearchTest, TheSolverGetsTheSeedTheModelThePeriodicConditionAndTheJumps) {
  search();
  // The seed: x the times, y one column per time.
  EXPECT_EQ(solver_.guess.x, seedTimes_);
  ASSERT_EQ(solver_.guess.y.rows(), 9);
  ASSERT_EQ(solver_.guess.y.cols(), 3);
  for (Eigen::Index k = 0; k < 3; ++k) {
    for (Eigen::Index c = 0; c < 9; ++c) {
      EXPECT_EQ(solver_.guess.y(c, k), seedRows_[std::size_t(k)][std::size_t(c)]);
    }
  }

  const bvp::BvpOptions& options = solver_.options;
  EXPECT_EQ(options.nMax, "1000");
  // The tolerances stay the solver's defaults.
  EXPECT_EQ(options.relTol, bvp::BvpOptions{}.relTol);
  EXPECT_EQ(options.absTol, bvp::BvpOptions{}.absTol);

  // bc = ya - yb and its Jacobians I and -I, of the width of the output codes.
  Vector ya(9), yb(9), g;
  for (Eigen::Index c = 0; c < 9; ++c) {
    ya(c) = 1 + double(c);
    yb(c) = 0.5 * double(c * c);
  }
  solver_.bc(ya, yb, g);
  EXPECT_EQ(g, Vector(ya - yb));
  ASSERT_TRUE(options.bcJacobian);
  Matrix dya, dyb;
  options.bcJacobian(ya, yb, dya, dyb);
  EXPECT_EQ(dya, Matrix::Identity(9, 9));
  EXPECT_EQ(dyb, Matrix(-Matrix::Identity(9, 9)));
  state_.OPREQUIRED = {1, 2, 3};
  options.bcJacobian(ya, yb, dya, dyb);
  EXPECT_EQ(dya.rows(), 3);
  EXPECT_EQ(dyb, Matrix(-Matrix::Identity(3, 3)));
  state_.OPREQUIRED = {1, 2, 3, 4, 5, 6, 7, 22, 26};

  // f and df/dy are the model's, in the dark and in the light.
  Model model(state_);
  for (const double t : {3.0, 13.0}) {
    Vector y(9), ours, theirs;
    for (Eigen::Index c = 0; c < 9; ++c) y(c) = 0.2 + 0.1 * double(c);
    y(7) = y(8) = 0;
    solver_.f(t, y, ours);
    equations(model, t, y, theirs);
    EXPECT_EQ(ours, theirs);
    ASSERT_TRUE(options.jacobian);
    Matrix J, Jmodel;
    options.jacobian(t, y, J);
    jacobian(model, t, y, Jmodel);
    EXPECT_EQ(J, Jmodel);
  }

  // At the range's end, where the light comes on again, the model is taken just before:
  // the cycle does not see what follows it. Elsewhere a jump counts from the jump on.
  {
    Vector y = Vector::Constant(9, 0.5), atEnd, before, after;
    y(7) = y(8) = 0;
    solver_.f(24, y, atEnd);
    equations(model, std::nextafter(24.0, 0.0), y, before);
    equations(model, 24, y, after);
    EXPECT_EQ(atEnd, before);
    EXPECT_NE(atEnd, after);
    Matrix J, Jbefore;
    options.jacobian(24, y, J);
    jacobian(model, std::nextafter(24.0, 0.0), y, Jbefore);
    EXPECT_EQ(J, Jbefore);
    Vector atStart, start;
    solver_.f(0, y, atStart);
    equations(model, 0, y, start);
    EXPECT_EQ(atStart, start);
  }

  // The light switch at 12 h lies inside the range and is handed over.
  EXPECT_NE(std::find(options.breakpoints.begin(), options.breakpoints.end(), 12.0),
            options.breakpoints.end());
  EXPECT_TRUE(std::is_sorted(options.breakpoints.begin(), options.breakpoints.end()));
}

TEST_F(LimitCycleSearchTest, TheSolveCannotGrowPastTheMemoryLimitAndGivesItsMemoryBack) {
  const std::uint64_t before = context_.memory.held();
  context_.memory.setLimit(before + 64 * MemoryBudget::kMegabyte);
  solver_.act = Act::kGrow;
  solver_.growBytes = 100 * MemoryBudget::kMegabyte;
  EXPECT_EQ(search(), 3U);
  EXPECT_EQ(returnMsg(), messages::kLimitCycleNotFound);
  EXPECT_EQ(rowsOf(state_.RESULTS), seedRows_);

  // Growth that fits is allowed, and given back with the solve: what stays held is the
  // seed's tables in place of the planned ones.
  SetUp();
  context_.memory.setLimit(context_.memory.held() + 64 * MemoryBudget::kMegabyte);
  solver_.act = Act::kGrow;
  solver_.growBytes = 32 * MemoryBudget::kMegabyte;
  EXPECT_EQ(search(), 5U);
  EXPECT_EQ(returnMsg(), messages::kLimitCycleFound);
  EXPECT_EQ(context_.memory.held(), state_.RESULTS.chargedBytes() +
                                        state_.TIME_POINTS.chargedBytes() +
                                        state_.LD_CYCLE.chargedBytes());
}

TEST_F(LimitCycleSearchTest, ASeedBeyondTheMemoryLimitEndsTheRunNamingItsFile) {
  context_.memory.setLimit(context_.memory.held() + 64 * 1024);
  std::string data;
  for (int k = 0; k < 9 * 2000; ++k) data += "1.000000\t";
  files_.files["Data.txt"] = data;
  EXPECT_EQ(failureOf([&] { search(); }),
            "\"Data.txt\" does not fit in the run's memory limit of 0.1 MB." +
                std::string(messages::kRaiseMemoryLimit));
  EXPECT_EQ(solver_.calls, 0);
}

// A "Data.txt" of many gigabytes, as a file layer that reads in blocks tells it: each
// block is announced before it is taken, and the stand-in takes none that was refused.
class HugeDataFile final : public FileSystem {
 public:
  explicit HugeDataFile(MemoryFileSystem& files) : files_(files) {}
  FileKind kind(const std::string& name) override { return files_.kind(name); }
  std::string readText(const std::string& name) override { return files_.readText(name); }
  std::string readTextBounded(const std::string& name, const ReadGrowth& beforeGrowth) override {
    if (name != "Data.txt") return files_.readTextBounded(name, beforeGrowth);
    for (std::uint64_t bytes = 1 << 16; bytes <= (std::uint64_t{16} << 30); bytes *= 2) {
      beforeGrowth(bytes, bytes + bytes / 2);
      taken = bytes;
    }
    return "";
  }
  std::unique_ptr<OutputFile> create(const std::string& name) override {
    return files_.create(name);
  }
  void remove(const std::string& name) override { files_.remove(name); }

  std::uint64_t taken = 0;  // the largest block announced without a refusal

 private:
  MemoryFileSystem& files_;
};

TEST_F(LimitCycleSearchTest, AHugeSeedIsRefusedWhileItIsReadAndNothingOfItStaysHeld) {
  const std::uint64_t before = context_.memory.held();
  context_.memory.setLimit(before + 8 * MemoryBudget::kMegabyte);
  HugeDataFile huge(files_);
  EXPECT_EQ(failureOf([&] {
              searchLimitCycle(state_, context_, huge, std::ref(solver_), options_, lastwarn_);
            }),
            "\"Data.txt\" does not fit in the run's memory limit of " +
                megabytesText(context_.memory.limit()) + "." +
                std::string(messages::kRaiseMemoryLimit));
  EXPECT_GT(huge.taken, 0U);
  EXPECT_LE(huge.taken, 8 * MemoryBudget::kMegabyte);
  EXPECT_EQ(context_.memory.held(), before);
  EXPECT_EQ(solver_.calls, 0);
  // A file that fails is not consumed; the one read before is, and stays on disk for now.
  EXPECT_EQ(context_.results.seedKept, std::vector<std::string>{"Time.txt"});
  EXPECT_EQ(files_.files.count("Data.txt"), 1U);
  EXPECT_EQ(files_.files.count("Time.txt"), 1U);
  EXPECT_EQ(returnMsg(), "(none)");
}

TEST_F(LimitCycleSearchTest, ACycleWhoseTablesDoNotFitEndsTheRunAfterItsStatus) {
  // 200 000 mesh times of nine values: 15 MB of tables under 8 MB left.
  context_.memory.setLimit(context_.memory.held() + 8 * MemoryBudget::kMegabyte);
  const std::size_t points = 200000;
  solver_.solution.x.resize(points);
  for (std::size_t k = 0; k < points; ++k) solver_.solution.x[k] = 24.0 * double(k) / (points - 1);
  solver_.solution.y = Matrix::Zero(9, Eigen::Index(points));
  EXPECT_EQ(failureOf([&] { search(); }),
            "The times and rows of the limit-cycle search do not fit in the run's memory limit "
            "of " +
                megabytesText(context_.memory.limit()) + "." +
                std::string(messages::kRaiseMemoryLimit));
  EXPECT_EQ(returnMsg(), messages::kLimitCycleFound);
}

TEST_F(LimitCycleSearchTest, NumbersInDataWithoutOutputCodesEndTheRun) {
  state_.OPREQUIRED.clear();
  files_.files["Data.txt"] = "1 2\n";
  EXPECT_EQ(failureOf([&] { search(); }),
            "\"Data.txt\" holds 2 numbers, but \"m.ops\" lists no output codes, so they make "
            "no seed rows.");
  EXPECT_EQ(solver_.calls, 0);
  EXPECT_EQ(returnMsg(), "(none)");
  EXPECT_EQ(files_.files.count("Data.txt"), 1U);
}

TEST_F(LimitCycleSearchTest, SolutionsOfTheWrongShapeAreAFailedSearch) {
  // A mesh of five times with four columns, and a solution of eight components.
  for (const auto& [rows, cols] : {std::pair{9, 4}, std::pair{8, 5}}) {
    SetUp();
    solver_.solution.y = Matrix::Zero(rows, cols);
    EXPECT_EQ(search(), 3U);
    EXPECT_EQ(returnMsg(), messages::kLimitCycleNotFound);
    EXPECT_EQ(rowsOf(state_.RESULTS), seedRows_);
  }
}

TEST_F(LimitCycleSearchTest, AStatusThatCannotBeWrittenEndsTheRunWithTheFileFailure) {
  for (const Act act : {Act::kConverge, Act::kWarn, Act::kThrow}) {
    SetUp();
    solver_.act = act;
    // The status is written by the first operation after the seed's.
    std::size_t k = 0;
    {
      FaultInjectingFileSystem counting(files_, 0);
      counting.observer = [&](const std::string& described) {
        if (described.starts_with("create") && k == 0) k = counting.operations() + 1;
      };
      const MemoryFileSystem before = files_;
      searchLimitCycle(state_, context_, counting, std::ref(solver_), options_, lastwarn_);
      files_ = before;
      SetUp();
      solver_.act = act;
    }
    ASSERT_GT(k, 0U);
    FaultInjectingFileSystem faulty(files_, k);
    std::string operation;
    faulty.observer = [&operation](const std::string& described) { operation = described; };
    const std::string failure = failureOf([&] {
      searchLimitCycle(state_, context_, faulty, std::ref(solver_), options_, lastwarn_);
    });
    EXPECT_EQ(failure, FaultInjectingFileSystem::failureMessage(k, operation));
    EXPECT_EQ(operation, "create \"ReturnMsg.txt\"");
    EXPECT_EQ(solver_.calls, 1);
  }
}

// The seed files: numbers regardless of line breaks, each file deleted once read, and the
// failures that end the run before the solver is called, which leave the file that failed.
TEST_F(LimitCycleSearchTest, SeedsAreReadInGroupsOfTheOutputCodesWhateverTheLineBreaks) {
  state_.OPREQUIRED = {1, 2};
  files_.files["Time.txt"] = "0\n1 2\r\n\t3   \n";
  files_.files["Data.txt"] = "1 2 3 4\n5\t6\r\n7\n8\n";
  solver_.act = Act::kThrow;  // the seed becomes the result as read
  EXPECT_EQ(search(), 4U);
  EXPECT_EQ(column(state_.TIME_POINTS, 0), (std::vector<double>{0, 1, 2, 3}));
  EXPECT_EQ(rowsOf(state_.RESULTS),
            (std::vector<std::vector<double>>{{1, 2}, {3, 4}, {5, 6}, {7, 8}}));
}

TEST_F(LimitCycleSearchTest, UnreadableSeedsEndTheRunOutsideTheSearch) {
  struct Case {
    std::optional<std::string> times, data;
    std::string failure;
    bool timesLeft, dataLeft;  // not consumed: still there once the failed run is over
  };
  const std::string missingTimes =
      "The limit-cycle search (solver \"bvp4c\") starts from the seed of a limit-cycle search, "
      "the \"Time.txt\" and \"Data.txt\" that an earlier run wrote, but \"Time.txt\" is not in "
      "the working directory. Run the job with an integrator first, then the search with "
      "\"Data.txt\" and \"Time.txt\" left in place.";
  const std::string missingData =
      "The limit-cycle search (solver \"bvp4c\") starts from the seed of a limit-cycle search, "
      "the \"Time.txt\" and \"Data.txt\" that an earlier run wrote, but \"Data.txt\" is not in "
      "the working directory (\"Time.txt\" was, and has been read). Run the job with an "
      "integrator first, then the search with \"Time.txt\" and \"Data.txt\" left in place.";
  const Case cases[] = {
      {std::nullopt, "1 2\n", missingTimes, false, true},
      {std::nullopt, std::nullopt, missingTimes, false, false},
      {"0\n1\n", std::nullopt, missingData, false, false},
      {"0\n1\n", "1 2 3 4 5 6 7 8 9\n1 2 3 4 5 6 7 8\n",
       "\"Data.txt\" holds 17 numbers, which is not a whole number of seed rows of 9 (one value "
       "per output code of \"m.ops\"): the last row has only 8 values.",
       false, true},
      {"0\n1\n", "1 2 3 4 5 6 7 8 9\n1 2 3 x 5 6 7 8 9\n",
       "\"Data.txt\" line 2: \"x\" is not a number; the file should hold the seed of a "
       "limit-cycle search, the \"Time.txt\" and \"Data.txt\" that an earlier run wrote.",
       false, true},
      {"0\n12\nabc\n", "1 2 3 4 5 6 7 8 9\n",
       "\"Time.txt\" line 3: \"abc\" is not a number; the file should hold the seed of a "
       "limit-cycle search, the \"Time.txt\" and \"Data.txt\" that an earlier run wrote.",
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    files_.files.clear();
    if (c.times) files_.files["Time.txt"] = *c.times;
    if (c.data) files_.files["Data.txt"] = *c.data;
    solver_.calls = 0;
    context_.results.seedKept.clear();
    EXPECT_EQ(failureOf([&] { search(); }), c.failure);
    EXPECT_EQ(solver_.calls, 0);
    // Nothing is deleted yet; the failed run deletes what it consumed.
    EXPECT_EQ(files_.files.count("Time.txt"), c.times ? 1U : 0U);
    EXPECT_EQ(files_.files.count("Data.txt"), c.data ? 1U : 0U);
    for (const std::string& name : context_.results.seedKept) files_.remove(name);
    EXPECT_EQ(files_.files.count("Time.txt"), c.timesLeft ? 1U : 0U);
    EXPECT_EQ(files_.files.count("Data.txt"), c.dataLeft ? 1U : 0U);
    EXPECT_EQ(returnMsg(), "(none)");
  }
}

TEST_F(LimitCycleSearchTest, OddSeedsReachTheSolverOrTakeTheSeedWithoutACrash) {
  struct Case {
    std::string times, data;
    std::size_t seedRows;
    bool reachesSolver;
  };
  const Case cases[] = {
      // NaN and Inf are numbers to the reading; the solver judges them.
      {"0\n12\n24\n", "NaN 2 3 4 5 6 7 0 0\nInf 2 3 4 5 6 7 0 0\n1 2 3 4 5 6 7 0 0\n", 3, true},
      {"0\n", "1 2 3 4 5 6 7 0 0\n", 1, true},        // one row
      {"24\n12\n0\n", rowsText(seedRows_), 3, true},  // decreasing times
      {"", "", 0, true},                              // nothing at all
      // A seed whose times and rows disagree in number never reaches the solver.
      {"0\n12\n24\n", "", 0, false},               // no rows: times without a table
      {"0\n12\n", rowsText(seedRows_), 3, false},  // more rows than times
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.times + "|" + c.data);
    SetUp();
    files_.files["Time.txt"] = c.times;
    files_.files["Data.txt"] = c.data;
    solver_.act = Act::kThrow;
    search();
    EXPECT_EQ(solver_.calls, c.reachesSolver ? 1 : 0);
    EXPECT_EQ(returnMsg(), messages::kLimitCycleNotFound);
    EXPECT_EQ(state_.RESULTS.rows(), c.seedRows);
    EXPECT_EQ(state_.TIME_POINTS.rows(),
              std::size_t(std::count(c.times.begin(), c.times.end(), '\n')));
  }
  // NaN and Inf reach the solver as read.
  SetUp();
  files_.files["Data.txt"] = "NaN 2 3 4 5 6 7 0 0\nInf 2 3 4 5 6 7 0 0\n-inf 2 3 4 5 6 7 0 0\n";
  search();
  EXPECT_TRUE(std::isnan(solver_.guess.y(0, 0)));
  EXPECT_EQ(solver_.guess.y(0, 1), std::numeric_limits<double>::infinity());
  EXPECT_EQ(solver_.guess.y(0, 2), -std::numeric_limits<double>::infinity());
}

// The dispatch around the search: its rows, the state it ends with, the second span.
class LimitCycleDispatchTest : public LimitCycleSearchTest {
 protected:
  std::uint64_t dispatch(const std::vector<TimeSpan>& spans, const SolverOptions& options,
                         const std::string& name = "cycle") {
    const SolverEntry table[] = {
        {"cycle", SolverKind::kLimitCycle, {}, false, std::ref(solver_)},
        {"none", SolverKind::kLimitCycle, {}},
    };
    return runSolverWith(table, state_, context_, files_, name, options, spans, y0_);
  }
  std::vector<double> y0_{1, 2, 3, 4, 5, 6, 7, 0, 0};
};

TEST_F(LimitCycleDispatchTest, OneSpanGivesTheRowsOfTheSearch) {
  EXPECT_EQ(dispatch({{0, 24}}, options_), 5U);
  EXPECT_EQ(returnMsg(), messages::kLimitCycleFound);
  SetUp();
  solver_.act = Act::kWarn;
  EXPECT_EQ(dispatch({{0, 24}}, options_), 3U);
  EXPECT_EQ(returnMsg(), messages::kLimitCycleNotConverged);
}

TEST_F(LimitCycleDispatchTest, ASecondSpanFindsTheSeedGone) {
  EXPECT_EQ(failureOf([&] {
              dispatch({{0, 10}, {10, 24}}, options_);
            }),
            "The limit-cycle search reads its seed once, but the state perturbations of "
            "\"m.stpt\" cut the run into 2 spans: the first span's search read and deleted "
            "\"Time.txt\" and \"Data.txt\", and the span from 10 h finds no seed.");
  EXPECT_EQ(solver_.calls, 1);
  EXPECT_EQ(returnMsg(), messages::kLimitCycleFound);
}

TEST_F(LimitCycleDispatchTest, AnEmptySeedTakenAsTheResultLeavesNoStateToEndWith) {
  files_.files["Data.txt"] = "";
  EXPECT_EQ(failureOf([&] {
              dispatch({{0, 24}}, options_);
            }),
            "The limit-cycle search left no row to take the state from: \"Data.txt\" held no "
            "seed rows, and the search used the seed.");
  EXPECT_EQ(returnMsg(), messages::kLimitCycleNotFound);
}

TEST_F(LimitCycleDispatchTest, TheSearchNeedsItsSolverAndItsSettings) {
  EXPECT_EQ(failureOf([&] {
              dispatch({{0, 24}}, OdeRunOptions{});
            }),
            "The solver \"cycle\" was given no boundary-value settings.");
  EXPECT_EQ(failureOf([&] {
              dispatch({{0, 24}}, options_, "none");
            }),
            "The solver \"none\" is not available in this version.");
  EXPECT_EQ(solver_.calls, 0);
  EXPECT_EQ(files_.files.count("Time.txt"), 1U);
}

}  // namespace
}  // namespace zelquin
