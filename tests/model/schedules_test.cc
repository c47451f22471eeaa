// The light and temperature lookups: the cursor's walk for sequences of calls, the runs
// without a schedule, and the temperature schedule that held no number.
#include "model/schedules.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "model_test_support.h"

namespace zelquin {
namespace {

using testing::failureOf;
using testing::tableOf;

// Runs the light and temperature lookups through sequences of times and checks both the value
// delivered and the row the cursor stops on. The cursor is kept in the run state, so the calls of
// a case depend on each other and must be made in order. One table of cases serves both lookups,
// which holds them to the same walk. The remaining tests cover several light channels and runs
// whose schedule is absent or empty.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Call {
  double t;
  std::size_t row;  // the 1-based row expected, which is also where the cursor ends
};

struct CursorCase {
  std::string name;
  std::vector<double> times;  // the rows' times; each row's value is its own row number
  std::vector<Call> calls;    // made in order on a fresh run state
};

// A cursor already on a row of time t stays there, so with two rows at 0 the answer is row 1 on a
// fresh state but row 2 after a call at 5. Arriving from another time lands on the later of equal
// rows. In the unsorted table 0, 24, 12, time 13 gives row 1 at first, because 24 blocks the way,
// but row 3 when coming from there.
const CursorCase kCursorCases[] = {
    {"RowInForce", {0, 12, 24}, {{5, 1}, {12, 2}, {30, 3}}},
    {"BeforeTheFirstRow", {0, 12, 24}, {{-3, 1}}},
    {"BackwardOneRow", {0, 12, 24}, {{30, 3}, {13, 2}}},
    {"BackwardToTheFirstRow", {0, 12, 24}, {{30, 3}, {-1, 1}}},
    {"FirstCallAcrossTheTable", {0, 12, 24}, {{24, 3}}},
    {"EqualTimesForwardLandOnTheLater", {0, 12, 12, 24}, {{12, 3}}},
    {"EqualTimesBackwardLandOnTheLater", {0, 12, 12, 24}, {{30, 4}, {12, 3}}},
    {"EqualTimesStayWhereTheCursorIs", {0, 12, 12, 24}, {{12, 3}, {12, 3}, {11.9, 1}}},
    {"FirstRowsOfTimeZero", {0, 0, 12}, {{0, 1}, {5, 2}, {0, 2}}},
    {"FirstRowsOfTimeZeroFromBeyond", {0, 0, 12}, {{13, 3}, {0, 2}}},
    {"NotANumberKeepsTheCursor", {0, 12, 24}, {{13, 2}, {kNaN, 2}}},
    {"OneRowHoldsForEver", {6}, {{-5, 1}, {100, 1}, {6, 1}}},
    {"UnsortedTimesFollowTheSameSteps", {0, 24, 12}, {{13, 1}, {30, 3}, {13, 3}, {11, 1}}},
};

class CursorTest : public ::testing::TestWithParam<CursorCase> {
 protected:
  static Table tableFor(const std::vector<double>& times) {
    Table table(0, 2);
    for (std::size_t k = 0; k < times.size(); ++k) {
      // Using the row number as value lets one expected number check both the result and the
      // cursor.
      table.appendRow(std::vector<double>{times[k], double(k + 1)});
    }
    return table;
  }
};

TEST_P(CursorTest, LightLookupWalksToTheRowInForce) {
  // Declared outside the loop so that the cursor carries over from call to call.
  RunState state;
  state.LD_DEF = tableFor(GetParam().times);
  state.HAS_LD = 1;
  std::vector<double> values;
  for (const Call& call : GetParam().calls) {
    LD(state, call.t, values);
    EXPECT_EQ(values, std::vector<double>{double(call.row)}) << "t = " << call.t;
    EXPECT_EQ(state.LD_idx, call.row) << "t = " << call.t;
  }
}

TEST_P(CursorTest, TemperatureLookupWalksToTheRowInForce) {
  RunState state;
  state.TEMP_DEF = tableFor(GetParam().times);
  state.HAS_TEMP = 1;
  for (const Call& call : GetParam().calls) {
    // TEMP returns an optional; an empty one equals no number, so a missing temperature fails here
    // too.
    EXPECT_EQ(TEMP(state, call.t), double(call.row)) << "t = " << call.t;
    EXPECT_EQ(state.TEMP_idx, call.row) << "t = " << call.t;
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, CursorTest, ::testing::ValuesIn(kCursorCases),
                         [](const auto& instance) { return instance.param.name; });

TEST(SchedulesTest, EveryLightChannelIsReturnedIntoTheSameStorage) {
  RunState state;
  state.LD_DEF = tableOf({{0, 1, 0.5, 0.25}, {12, 0, 0.75, 0}});
  state.HAS_LD = 3;
  std::vector<double> values;
  LD(state, 1, values);
  EXPECT_EQ(values, (std::vector<double>{1, 0.5, 0.25}));
  // Read after the first call, which gives the vector its length of three; the second call must
  // reuse that memory.
  const double* storage = values.data();
  LD(state, 13, values);
  EXPECT_EQ(values, (std::vector<double>{0, 0.75, 0}));
  EXPECT_EQ(values.data(), storage);
}

TEST(SchedulesTest, WithoutAScheduleTheLookupsGiveNothingAndStillSetTheirCursors) {
  for (const int HAS_LD : {0, -1}) {
    RunState state;
    state.HAS_LD = HAS_LD;
    state.LD_DEF = tableOf({{0}, {12}});  // "LD.txt" with times only gives HAS_LD = 0
    // Starts filled, so the test shows that the lookup empties the vector and does not merely
    // leave it alone.
    std::vector<double> values{1, 2};
    LD(state, 5, values);
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(state.LD_idx, 1U);
  }
  RunState state;
  // Without a schedule the missing temperature is a normal result, not a failure.
  EXPECT_EQ(TEMP(state, 5), std::nullopt);
  EXPECT_EQ(state.TEMP_idx, 1U);
}

TEST(SchedulesTest, ATemperatureScheduleWithoutANumberEndsTheRun) {
  RunState state;
  // The flag is set while the table stays without rows, which must fail with a message naming the
  // time instead of returning nothing.
  state.HAS_TEMP = 1;
  EXPECT_EQ(failureOf([&] { TEMP(state, 0); }),
            "The run has a temperature schedule, but \"Temp.txt\" held no number, so there is "
            "no temperature at t = 0.");
}

}  // namespace
}  // namespace zelquin
