// Parameter windows and their compounding, state perturbations and their clamp, the
// positions a record may name, and the model's jump times.
#include "model/perturbations.h"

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

RunState stateWithParameters(std::vector<ParamPerturbation> records,
                             std::vector<double> PARAM_VALS = std::vector<double>(34, 1.0)) {
  RunState state;
  state.modelname = "m";
  state.PARAM_VALS = std::move(PARAM_VALS);
  state.PARAM_PET = std::move(records);
  return state;
}

std::vector<double> parametersAt(const RunState& state, double t) {
  std::vector<double> P;
  param_t(state, t, P);
  return P;
}

// --- param_t ---------------------------------------------------------------------------------

TEST(ParamTTest, ARecordActsFromOnIncludedToOffExcludedOrForEverWhenOnIsLater) {
  struct Case {
    double on, off, t;
    bool active;
  };
  const Case cases[] = {
      {24, 48, 23.9, false}, {24, 48, 24, true},  {24, 48, 47.99, true}, {24, 48, 48, false},
      {48, 24, 47.9, false}, {48, 24, 48, true},  {48, 24, 1e6, true},   {24, 24, 24, false},
      {24, 24, 23, false},   {24, 24, 25, false}, {24, 48, kNaN, false}, {-5, 0, -5, true},
  };
  for (const Case& c : cases) {
    const RunState state = stateWithParameters({{3, c.on, c.off, 9, 'a'}});
    EXPECT_EQ(parametersAt(state, c.t)[2], c.active ? 9 : 1)
        << "[" << c.on << ", " << c.off << ") at t = " << c.t;
  }
}

TEST(ParamTTest, ActiveRecordsCompoundInFileOrderWithoutAClamp) {
  std::vector<double> base(34, 1.0);
  base[2] = 5;
  base[6] = 0.5;
  struct Case {
    std::vector<ParamPerturbation> records;
    double P3, P7;
  };
  const Case cases[] = {
      {{{3, 0, 10, 2, 'a'}, {3, 0, 10, 3, 'f'}}, 6, 0.5},
      {{{3, 0, 10, 3, 'f'}, {3, 0, 10, 2, 'a'}}, 2, 0.5},
      {{{7, 0, 10, -1, '+'}}, 5, -0.5},                     // adds; no clamp for parameters
      {{{3, 0, 10, 2, 'A'}, {7, 0, 10, 2, 'F'}}, 7, 2.5},   // capitals add
      {{{3, 0, 10, 2, 'a'}, {3, 20, 30, 3, 'f'}}, 2, 0.5},  // the second is not active
  };
  for (const Case& c : cases) {
    const std::vector<double> P = parametersAt(stateWithParameters(c.records, base), 5);
    EXPECT_EQ(P[2], c.P3);
    EXPECT_EQ(P[6], c.P7);
  }
}

TEST(ParamTTest, EachCallStartsAgainFromTheBaseValuesInTheSameStorage) {
  const RunState state = stateWithParameters({{1, 0, 10, 2, 'f'}});
  std::vector<double> P;
  param_t(state, 5, P);
  const double* storage = P.data();
  param_t(state, 5, P);
  EXPECT_EQ(P[0], 2);  // not compounded with the previous call's result
  EXPECT_EQ(P.data(), storage);
  param_t(state, 50, P);
  EXPECT_EQ(P, state.PARAM_VALS);
}

// --- state_t ---------------------------------------------------------------------------------

TEST(StateTTest, RecordsOfExactlyThatTimeApplyInFileOrderEachFollowedByTheClamp) {
  struct Case {
    std::string name;
    std::vector<StatePerturbation> records;
    double t;
    double y2;  // state 2 starts at 3
  };
  const Case cases[] = {
      {"none", {}, 10, 3},
      {"adds", {{2, 10, -1, '+'}}, 10, 2},
      {"addsBelowZero", {{2, 10, -5, 'x'}}, 10, 0},
      {"multiplies", {{2, 10, 0.5, 'f'}}, 10, 1.5},
      {"replacesBelowZero", {{2, 10, -2, 'a'}}, 10, 0},
      {"replacesWithNaN", {{2, 10, kNaN, 'a'}}, 10, kNaN},
      {"otherTime", {{2, 10, 0.5, 'f'}}, 10.0000001, 3},
      {"clampBetween", {{2, 10, -5, '+'}, {2, 10, 2, '+'}}, 10, 2},  // 3-5 -> 0, then +2
      {"onlyThisTime", {{2, 5, 100, 'a'}, {2, 10, 1, '+'}, {2, 15, 100, 'a'}}, 10, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunState state;
    state.STATE_PET = c.records;
    const std::vector<double> y = state_t(state, {1, 3, 5}, c.t);
    ASSERT_EQ(y.size(), 3U);
    EXPECT_EQ(y[0], 1);
    if (std::isnan(c.y2)) {
      EXPECT_TRUE(std::isnan(y[1]));
    } else {
      EXPECT_EQ(y[1], c.y2);
    }
    EXPECT_EQ(y[2], 5);
  }
}

// --- Positions -------------------------------------------------------------------------------

struct PositionCase {
  std::string name;
  double position;
  char type;
  std::string failure;  // empty: the record acts
};

const PositionCase kParameterPositions[] = {
    {"ReplaceBeyondTheEndLengthens", 40, 'a', ""},
    {"MultiplyBeyondTheEnd", 40, 'f',
     "\"m.pmpt\" record 2 perturbs parameter 40, but there are only 34 parameters."},
    {"AddBeyondTheEnd", 35, '+',
     "\"m.pmpt\" record 2 perturbs parameter 35, but there are only 34 parameters."},
    {"Zero", 0, 'a', "\"m.pmpt\" record 2 perturbs parameter 0, which is not a parameter number."},
    {"Negative", -1, 'f',
     "\"m.pmpt\" record 2 perturbs parameter -1, which is not a parameter number."},
    {"Fraction", 2.5, 'a',
     "\"m.pmpt\" record 2 perturbs parameter 2.5, which is not a parameter number."},
    {"NotANumber", kNaN, 'a',
     "\"m.pmpt\" record 2 perturbs parameter NaN, which is not a parameter number."},
    {"Huge", 1e12, 'a',
     "\"m.pmpt\" record 2 perturbs parameter 1e+12, which is not a parameter number."},
};

class ParameterPositionTest : public ::testing::TestWithParam<PositionCase> {};

TEST_P(ParameterPositionTest, ActiveRecordsActOrFailNamingTheirPosition) {
  const PositionCase& c = GetParam();
  // Record 1 is fine; record 2 carries the position.
  const RunState state = stateWithParameters({{1, 0, 10, 7, 'a'}, {c.position, 0, 10, 2, c.type}});
  std::vector<double> P;
  EXPECT_EQ(failureOf([&] { param_t(state, 5, P); }),
            c.failure.empty() ? "(no failure)" : c.failure);
  if (c.failure.empty()) {
    ASSERT_EQ(P.size(), std::size_t(c.position));
    EXPECT_EQ(P[0], 7);
    EXPECT_EQ(P[33], 1);
    for (std::size_t k = 34; k + 1 < P.size(); ++k) EXPECT_EQ(P[k], 0);
    EXPECT_EQ(P.back(), 2);
  }
  // A record that is not active reads nothing and never fails.
  EXPECT_EQ(parametersAt(state, 20), state.PARAM_VALS);
}

INSTANTIATE_TEST_SUITE_P(Positions, ParameterPositionTest, ::testing::ValuesIn(kParameterPositions),
                         [](const auto& instance) { return instance.param.name; });

TEST(PositionTest, AnEarlierReplacementMakesRoomForALaterRecord) {
  const RunState state = stateWithParameters({{36, 0, 10, 4, 'a'}, {36, 0, 10, 0.5, 'f'}});
  EXPECT_EQ(parametersAt(state, 1).at(35), 2);
}

TEST(PositionTest, StatePositionsFollowTheSameRules) {
  struct Case {
    double position;
    char type;
    std::string failure;
  };
  const Case cases[] = {
      {12, 'a', ""},
      {12, 'f', "\"m.stpt\" record 1 perturbs state 12, but there are only 9 states."},
      {10, 'x', "\"m.stpt\" record 1 perturbs state 10, but there are only 9 states."},
      {0, 'a', "\"m.stpt\" record 1 perturbs state 0, which is not a state number."},
      {8.5, 'f', "\"m.stpt\" record 1 perturbs state 8.5, which is not a state number."},
  };
  for (const Case& c : cases) {
    RunState state;
    state.modelname = "m";
    state.STATE_PET = {{c.position, 0, 2, c.type}};
    std::vector<double> y;
    EXPECT_EQ(failureOf([&] { y = state_t(state, std::vector<double>(9, 1.0), 0); }),
              c.failure.empty() ? "(no failure)" : c.failure);
    if (c.failure.empty()) {
      EXPECT_EQ(y, (std::vector<double>{1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 2}));
    }
  }
}

// --- Jump times --------------------------------------------------------------------------------

TEST(ModelBreakpointsTest, OnlyTimesWhereTheInputsChange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<std::vector<double>> light;  // rows of LD.txt; none: no light channel
    std::vector<ParamPerturbation> windows;
    std::vector<double> jumps;
  };
  const Case cases[] = {
      // The first row holds before its own time, so its time is no jump.
      {"light switches", {{0, 1}, {12, 0}, {24, 1}}, {}, {12, 24}},
      {"a repeated value is no switch", {{0, 1}, {6, 1}, {12, 0}, {18, 0}, {24, 1}}, {}, {12, 24}},
      // Rows of one time hand over from the row before them to the last of them.
      {"rows of one time", {{0, 1}, {12, 0}, {12, 1}, {24, 1}, {24, 0}, {30, 0}}, {}, {24}},
      {"rows at the first time", {{0, 1}, {0, 0}, {12, 0}}, {}, {0}},
      {"every light column counts", {{0, 1, 5}, {12, 1, 6}, {24, 1, 6}}, {}, {12}},
      {"NaN repeated is no switch", {{0, nan}, {12, nan}, {24, 1}}, {}, {24}},
      // Unsorted: the lookup's cursor decides, so every row time stays a jump.
      {"unsorted rows", {{0, 1}, {24, 1}, {12, 1}}, {}, {0, 24, 12}},
      {"no light channel", {{0}, {12}}, {}, {}},
      {"windows",
       {},
       {{3, 5, 7, 1, 'a'},
        {4, 30, 10, 1, 'f'},
        {5, -kInf, kInf, 1, 'a'},
        {6, 8, 8, 2, 'a'},
        {7, nan, 9, 2, 'a'},
        {8, 2, kInf, 2, 'a'}},
       {5, 7, 30, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunState state;
    if (!c.light.empty()) {
      state.LD_DEF = tableOf(c.light);
      state.HAS_LD = int(c.light.front().size()) - 1;
    }
    state.PARAM_PET = c.windows;
    EXPECT_EQ(modelBreakpoints(state), c.jumps);
  }
}

}  // namespace
}  // namespace zelquin
