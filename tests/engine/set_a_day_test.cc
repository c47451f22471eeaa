// One day of parameter set A under 12 h light / 12 h dark with ode45, through the dispatch
// and the sampler: the rows are consistent, and the states at dusk and at the end agree
// with an independent SciPy integration (tests/fixtures/model_equations).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/solver_dispatch.h"
#include "model/model_test_support.h"
#include "platform/memory_file_system.h"

namespace zelquin {
namespace {

using testing::tableOf;

const std::string kFixtures = std::string(ZELQUIN_SOURCE_DIR) + "/tests/fixtures/model_equations/";

std::vector<std::vector<double>> readNumberLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::vector<double>> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    lines.emplace_back();
    for (double v; words >> v;) lines.back().push_back(v);
  }
  return lines;
}

std::vector<double> readNumbers(const std::string& path) {
  std::vector<double> all;
  for (const std::vector<double>& line : readNumberLines(path)) {
    all.insert(all.end(), line.begin(), line.end());
  }
  return all;
}

TEST(SetADayTest, Ode45RowsAreConsistentAndTheStatesMatchAnIndependentIntegration) {
  constexpr double kRelTol = 1e-8;
  constexpr double kAbsTol = 1e-12;
  RunState state;
  state.modelname = "m";
  state.PARAM_VALS = readNumbers(kFixtures + "set_a/Params.txt");
  const std::vector<double> y0 = readNumbers(kFixtures + "set_a/States.txt");
  ASSERT_EQ(state.PARAM_VALS.size(), 34U);
  ASSERT_EQ(y0.size(), 9U);
  state.LD_DEF = tableOf({{0, 1}, {12, 0}, {24, 1}});
  state.HAS_LD = 1;
  state.OPREQUIRED = {1, 2, 3, 4, 5, 6, 7, 22, 26};  // the nine states
  state.OUTPUT.assign(9, 0.0);
  state.RESULTS = Table(50, 9);  // a day plans 50 rows
  state.TIME_POINTS = Table(50, 1);
  state.LD_CYCLE = Table(50, 1);
  MemoryFileSystem files;
  RunContext context;

  const std::uint64_t rows = runSolver(state, context, files, "ode45",
                                       OdeRunOptions{1, 1, kRelTol, kAbsTol}, {{0, 24}}, y0);

  ASSERT_EQ(state.WriteData.NextRow, rows);
  ASSERT_EQ(state.TIME_POINTS.rows(), std::max<std::uint64_t>(rows, 50));
  EXPECT_GE(rows, 25U);  // MaxStep 1: at least 24 steps
  EXPECT_EQ(state.TIME_POINTS.at(0, 0), 0);
  EXPECT_EQ(state.TIME_POINTS.at(rows - 1, 0), 24);
  std::uint64_t dusk = 0;
  for (std::uint64_t row = 0; row < rows; ++row) {
    const double t = state.TIME_POINTS.at(row, 0);
    if (row > 0) {
      EXPECT_GT(t, state.TIME_POINTS.at(row - 1, 0)) << "row " << row + 1;
    }
    if (t == 12) dusk = row;
    // Light until dusk; from dusk on (the row at 12 included) the dark side.
    if (t < 24) {
      EXPECT_EQ(state.LD_CYCLE.at(row, 0), t < 12 ? 1 : 0) << "t = " << t;
    }
  }
  ASSERT_GT(dusk, 0U) << "no row at t = 12";

  // Each step's local error is held below max(RelTol |y|, AbsTol) per component; errors
  // that neither grow nor cancel add up to at most one such bound per step. The reference
  // is far more accurate than that (its header gives its spread).
  const std::vector<std::vector<double>> reference = readNumberLines(kFixtures + "set_a_day.txt");
  ASSERT_EQ(reference.size(), 2U);
  const double steps = double(rows - 1);
  for (const auto& [row, truth] :
       {std::pair{dusk, reference[0]}, std::pair{rows - 1, reference[1]}}) {
    ASSERT_EQ(truth.size(), 10U);
    ASSERT_EQ(state.TIME_POINTS.at(row, 0), truth[0]);
    for (std::size_t k = 0; k < 9; ++k) {
      const double exact = truth[k + 1];
      EXPECT_NEAR(state.RESULTS.at(row, k), exact,
                  steps * std::max(kRelTol * std::abs(exact), kAbsTol))
          << "state " << k + 1 << " at t = " << truth[0];
    }
  }
}

}  // namespace
}  // namespace zelquin
