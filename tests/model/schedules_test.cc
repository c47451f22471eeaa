// The light and temperature lookups: the cursor's walk for sequences of calls, the runs
// without a schedule, and the temperature schedule that held no number.
#include "model/schedules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "model_test_support.h"

namespace zelquin {
namespace {

using testing::failureOf;
using testing::tableOf;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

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

// The model's lookups keep the row they found and answer from it while the walk would not
// move: every sequence gives the walk's values and cursors, each call made twice and once
// more between the call's time and the next row's.
TEST_P(CursorTest, KeptRowsAnswerAsTheWalks) {
  RunState state;
  state.LD_DEF = tableFor(GetParam().times);
  state.HAS_LD = 1;
  state.TEMP_DEF = tableFor(GetParam().times);
  state.HAS_TEMP = 1;
  RunState walked = state;
  Model model(state);
  for (const Call& call : GetParam().calls) {
    for (const double t : {call.t, call.t, std::nextafter(call.t, kInf), call.t + 0.5}) {
      std::vector<double> kept;
      std::vector<double> values;
      LD(model, t, kept);
      LD(walked, t, values);
      EXPECT_EQ(kept, values) << "t = " << t;
      EXPECT_EQ(state.LD_idx, walked.LD_idx) << "t = " << t;
      EXPECT_EQ(TEMP(model, t), TEMP(walked, t)) << "t = " << t;
      EXPECT_EQ(state.TEMP_idx, walked.TEMP_idx) << "t = " << t;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, CursorTest, ::testing::ValuesIn(kCursorCases),
                         [](const auto& instance) { return instance.param.name; });

// A kept row holds only while the cursor is where its lookup left it: another lookup that
// moves the cursor (the run state's own walk) makes the next one walk again.
TEST(SchedulesTest, AKeptRowIsLeftWhenAnotherLookupMovedTheCursor) {
  RunState state;
  state.LD_DEF = tableOf({{0, 1}, {0, 2}, {12, 3}});
  state.HAS_LD = 1;
  state.TEMP_DEF = state.LD_DEF;
  state.HAS_TEMP = 1;
  Model model(state);
  std::vector<double> values;
  LD(model, 5, values);  // the second row, kept for 0 <= t < 12
  ASSERT_EQ(values, std::vector<double>{2});
  ASSERT_EQ(TEMP(model, 5), 2);
  LD(state, -1, values);  // the walk back to the first row
  ASSERT_EQ(TEMP(state, -1), 1);
  // From the first row a time of 0 stays there.
  LD(model, 0, values);
  EXPECT_EQ(values, std::vector<double>{1});
  EXPECT_EQ(state.LD_idx, 1U);
  EXPECT_EQ(TEMP(model, 0), 1);
  EXPECT_EQ(state.TEMP_idx, 1U);
}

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
