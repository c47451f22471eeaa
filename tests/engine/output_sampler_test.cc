// The output sampler: one row per step across spans, the first row once, the tables that
// a run does not have left alone, and growth past the planned rows.
#include "engine/output_sampler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/model_test_support.h"
#include "support/heap_count.h"

namespace zelquin {
namespace {

using ode::OutputFlag;
using testing::failureOf;

constexpr std::uint64_t kPlannedRows = 3;

// A run with two outputs, one light channel, a temperature and parameters 3 and 7 perturbed,
// its tables planned for fewer rows than the calls below produce.
RunState sampledRun() {
  RunState state;
  state.modelname = "m";
  state.HAS_LD = 1;
  state.HAS_TEMP = 1;
  state.PETURBED_PARAMS = {3, 7};
  state.P.assign(10, 0.0);
  state.RESULTS = Table(kPlannedRows, 2);
  state.TIME_POINTS = Table(kPlannedRows, 1);
  state.LD_CYCLE = Table(kPlannedRows, 1);
  state.TEMP_CYCLE = Table(kPlannedRows, 1);
  state.PARAMETERS = Table(kPlannedRows, 2);
  return state;
}

// What a model evaluation tagged k leaves in the run state.
void evaluation(RunState& state, double k) {
  state.OUTPUT = {k, -k};
  state.LD_VAL = {k / 10};
  state.TEMP_VAL = 20 + k;
  state.P[2] = 100 + k;
  state.P[6] = 200 + k;
}

// Row `row` (0-based) holds the values of evaluation k at time t.
void expectRow(const RunState& state, std::uint64_t row, double k, double t) {
  SCOPED_TRACE("row " + std::to_string(row + 1));
  EXPECT_EQ(state.RESULTS.at(row, 0), k);
  EXPECT_EQ(state.RESULTS.at(row, 1), -k);
  EXPECT_EQ(state.TIME_POINTS.at(row, 0), t);
  EXPECT_EQ(state.LD_CYCLE.at(row, 0), k / 10);
  EXPECT_EQ(state.TEMP_CYCLE.at(row, 0), 20 + k);
  EXPECT_EQ(state.PARAMETERS.at(row, 0), 100 + k);
  EXPECT_EQ(state.PARAMETERS.at(row, 1), 200 + k);
}

// Three spans of 4, 6 and 5 steps, as the integrators call the sampler: an evaluation at the
// start, "init", then per step an evaluation and its "" call, and a closing notice.
TEST(WriteDataTest, ThreeSpansGiveTheFirstRowOnceAndOneRowPerStep) {
  RunState state = sampledRun();
  const std::vector<std::pair<double, int>> spans{{0, 4}, {10, 6}, {30, 5}};  // start, steps
  double k = 0;
  std::vector<std::pair<double, double>> rows;  // (evaluation, time) expected per row
  for (const auto& [start, steps] : spans) {
    evaluation(state, ++k);
    EXPECT_EQ(WriteData(state, start + 5, OutputFlag::kInit), 0);  // the span, not used
    if (rows.empty()) rows.emplace_back(k, 0);  // row 1 at time 0 whatever t says
    for (int step = 1; step <= steps; ++step) {
      evaluation(state, ++k);
      const double t = start + step;
      EXPECT_EQ(WriteData(state, t, OutputFlag::kStep), 0);
      rows.emplace_back(k, t);
    }
    evaluation(state, ++k);  // an evaluation after the last step is sampled by no row
    EXPECT_EQ(WriteData(state, start + steps, OutputFlag::kDone), 0);
  }

  ASSERT_EQ(rows.size(), 16U);  // 1 + 4 + 6 + 5
  EXPECT_EQ(state.WriteData.NextRow, 16U);
  for (const Table* table : {&state.RESULTS, &state.TIME_POINTS, &state.LD_CYCLE, &state.TEMP_CYCLE,
                             &state.PARAMETERS}) {
    EXPECT_EQ(table->rows(), 16U);
    EXPECT_EQ(table->storedRows(), 16U);
  }
  for (std::uint64_t row = 0; row < rows.size(); ++row) {
    expectRow(state, row, rows[row].first, rows[row].second);
  }
}

TEST(WriteDataTest, AStepRowCopiesTheLatestEvaluationWhateverItsTime) {
  RunState state = sampledRun();
  evaluation(state, 1);
  WriteData(state, 0, OutputFlag::kInit);
  evaluation(state, 2);
  evaluation(state, 3);  // e.g. a rejected attempt's stage, evaluated last
  WriteData(state, 5, OutputFlag::kStep);
  expectRow(state, 1, 3, 5);
  EXPECT_EQ(state.RESULTS.rows(), kPlannedRows);  // planned rows stay, none is lost
}

TEST(WriteDataTest, OtherNoticesAndLaterInitsWriteNothing) {
  RunState state = sampledRun();
  evaluation(state, 1);
  EXPECT_EQ(WriteData(state, 0, OutputFlag::kDone), 0);
  EXPECT_FALSE(state.WriteData.NextRow);
  EXPECT_EQ(state.RESULTS.storedRows(), 0U);

  state.WriteData.i = 1;  // as if an earlier solver call of the process had begun
  state.WriteData.NextRow = 2;
  EXPECT_EQ(WriteData(state, 0, OutputFlag::kInit), 0);
  EXPECT_EQ(state.WriteData.NextRow, 2U);
  EXPECT_EQ(state.RESULTS.storedRows(), 0U);
}

TEST(WriteDataTest, TablesOfThingsTheRunDoesNotHaveAreNeverWritten) {
  RunState state = sampledRun();
  state.HAS_LD = 0;
  state.HAS_TEMP = 0;
  state.PETURBED_PARAMS.clear();
  evaluation(state, 1);
  WriteData(state, 0, OutputFlag::kInit);
  evaluation(state, 2);
  WriteData(state, 1, OutputFlag::kStep);
  EXPECT_EQ(state.RESULTS.storedRows(), 2U);
  for (const Table* table : {&state.LD_CYCLE, &state.TEMP_CYCLE, &state.PARAMETERS}) {
    EXPECT_EQ(table->storedRows(), 0U);
    EXPECT_EQ(table->rows(), kPlannedRows);
  }
}

// Once the tables hold a row, writing it again allocates nothing, also with every one of
// the model's parameters sampled: the sampler runs after every step.
TEST(WriteDataTest, ARowAllocatesNothingOnceTheTablesHoldIt) {
  for (const std::size_t perturbed : {std::size_t{2}, std::size_t{34}}) {
    SCOPED_TRACE(std::to_string(perturbed) + " perturbed parameters");
    RunState state = sampledRun();
    state.PETURBED_PARAMS.clear();
    for (std::size_t k = 1; k <= perturbed; ++k) state.PETURBED_PARAMS.push_back(double(k));
    state.P.assign(perturbed, 0.0);
    state.PARAMETERS = Table(kPlannedRows, perturbed);
    evaluation(state, 1);
    WriteData(state, 0, OutputFlag::kInit);
    for (int step = 1; step <= 8; ++step) WriteData(state, step, OutputFlag::kStep);
    state.WriteData.NextRow = 1;  // the same rows once more
    const std::size_t before = zelquin::testing::heapAllocations();
    for (int step = 1; step <= 8; ++step) WriteData(state, step, OutputFlag::kStep);
    EXPECT_EQ(zelquin::testing::heapAllocations() - before, 0U);
    EXPECT_EQ(state.PARAMETERS.at(8, perturbed - 1), state.P[perturbed - 1]);
  }
}

TEST(WriteDataTest, ASampledParameterThatThereIsNoneOfEndsTheRun) {
  RunState state = sampledRun();
  state.PETURBED_PARAMS = {3, 40};  // 40 would exist only while an "a" record lengthens P
  evaluation(state, 1);
  EXPECT_EQ(failureOf([&] { WriteData(state, 0, OutputFlag::kInit); }),
            "\"m.pmpt\" perturbs parameter 40, which has no value at t = 0: there are 10 "
            "parameters.");
}

}  // namespace
}  // namespace zelquin
