// Parameter windows and their compounding, state perturbations and their clamp, the
// positions a record may name, and the model's jump times.
#include "model/perturbations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "model/perturbation_rules.h"
#include "model_test_support.h"

namespace zelquin {
namespace {

using testing::failureOf;
using testing::tableOf;

// Builds a run state in memory for each case, applies its perturbations at one time through
// param_t or state_t, and compares the result with exact expected numbers or with a plain
// record-by-record computation. Positions in records count from 1, so parameter 3 is checked at
// index 2. Failures are compared by their full message, with "(no failure)" standing for a call
// that went through. The last test asks modelBreakpoints for the times at which light rows or
// parameter windows change the inputs. The random tests use fixed seeds, so a run can be repeated.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The default of 34 ones lets a test tell an untouched parameter (1) from a perturbed one. The
// model name "m" is what the expected messages quote as "m.pmpt".
RunState stateWithParameters(std::vector<ParamPerturbation> records,
                             std::vector<double> PARAM_VALS = std::vector<double>(34, 1.0)) {
  RunState state;
  state.modelname = "m";
  state.PARAM_VALS = std::move(PARAM_VALS);
  state.PARAM_PET = std::move(records);
  return state;
}

// The parameters at t, looked up by a model made for this one lookup.
std::vector<double> parametersAt(RunState state, double t) {
  Model model(state);
  std::vector<double> P;
  param_t(model, t, P);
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
    RunState state = stateWithParameters({{3, c.on, c.off, 9, 'a'}});
    EXPECT_EQ(parametersAt(state, c.t)[2], c.active ? 9 : 1)
        << "[" << c.on << ", " << c.off << ") at t = " << c.t;
  }
}

TEST(ParamTTest, ActiveRecordsCompoundInFileOrderWithoutAClamp) {
  // The two bases differ from the default 1 so that replacing, adding and multiplying each give a
  // distinct number.
  std::vector<double> base(34, 1.0);
  base[2] = 5;
  base[6] = 0.5;
  struct Case {
    std::vector<ParamPerturbation> records;
    double P3, P7;
  };
  // Order matters: from 5, replacing by 2 and then multiplying by 3 gives 6, while multiplying
  // first gives 15, which the replacement turns into 2. Only a lower-case 'a' or 'f' replaces or
  // multiplies; 'A' gives 5 + 2 = 7 and 'F' gives 0.5 + 2 = 2.5.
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
  RunState state = stateWithParameters({{1, 0, 10, 2, 'f'}});
  Model model(state);
  std::vector<double> P;
  param_t(model, 5, P);
  const double* storage = P.data();
  param_t(model, 5, P);
  EXPECT_EQ(P[0], 2);  // not compounded with the previous call's result
  EXPECT_EQ(P.data(), storage);
  param_t(model, 50, P);
  EXPECT_EQ(P, state.PARAM_VALS);
}

// The rule itself, record by record in file order, as the lookup must give it.
std::vector<double> everyActiveRecordInFileOrder(const RunState& state, double t) {
  std::vector<double> P = state.PARAM_VALS;
  for (std::size_t k = 0; k < state.PARAM_PET.size(); ++k) {
    const ParamPerturbation& r = state.PARAM_PET[k];
    // Written as a negated condition so that a NaN in t, on or off makes the record inactive
    // instead of letting it through.
    if (!(t >= r.on && (t < r.off || r.on > r.off))) continue;
    // The slot is looked up in P as the earlier records left it, since a replacement may have
    // lengthened the vector. The record number k + 1 counts inactive records too, so a failure
    // names the record's place in the file.
    const std::size_t i =
        perturbedSlot(P, r.param, r.type, {state.modelname, ".pmpt", "parameter"}, k + 1);
    P[i] = perturbed(P[i], r.size, r.type);
  }
  return P;
}

// Bit for bit, NaN included.
bool same(const std::vector<double>& a, const std::vector<double>& b) {
  // The sizes are compared first so that memcmp stays within both vectors. Unlike ==, this tells
  // 0.0 from -0.0 and accepts a NaN with the same bits.
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// A large file of overlapping windows of every kind (closing, open-ended, empty, with NaN or
// infinite ends, positions that fail or lengthen the vector) looked up along a path that
// walks forward and back, jumps, lands on window ends and meets NaN: every lookup equals the
// rule applied record by record, failures included, and the generation changes whenever
// the vector does.
TEST(ParamTTest, AgreesWithTheRecordByRecordRuleOnALargeFile) {
  std::mt19937 random(20240612);
  const auto uniform = [&random](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  const auto pick = [&random](std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
  };
  const char types[] = {'a', 'f', '+', 'x', 'F'};
  std::vector<ParamPerturbation> records;
  std::vector<double> ends;
  for (int k = 0; k < 3000; ++k) {
    ParamPerturbation r;
    r.param = double(1 + pick(34));
    if (pick(1500) == 0) r.param = double(35 + pick(4));  // beyond the end: fails unless "a"
    if (pick(5000) == 0) r.param = 0;                     // fails
    r.type = types[pick(5)];
    r.size = r.type == 'f' ? uniform(0.5, 1.5) : uniform(-1, 1);
    r.on = std::round(uniform(0, 100) * 4) / 4;  // on a grid, so that ends coincide
    r.off = pick(4) == 0 ? r.on - uniform(0, 50) : r.on + std::round(uniform(0, 10) * 4) / 4;
    if (pick(100) == 0) r.off = kNaN;
    if (pick(100) == 0) r.on = -kInf;
    if (pick(100) == 0) r.off = kInf;
    records.push_back(r);
    ends.push_back(r.on);
    ends.push_back(r.off);
  }
  std::vector<double> base(34);
  for (double& v : base) v = uniform(0.1, 2);
  RunState state = stateWithParameters(records, base);
  Model model(state);

  std::vector<double> P;
  std::vector<double> previous;
  std::uint64_t previousGeneration = 0;
  double t = -1;
  int delivered = 0;
  int failed = 0;
  for (int step = 0; step < 10000; ++step) {
    const std::size_t move = pick(20);
    if (move == 0) {
      t = uniform(-10, 120);  // a jump anywhere
    } else if (move == 1) {
      t = ends[pick(ends.size())];  // exactly on a window end
    } else if (move == 2) {
      t = kNaN;
    } else {
      if (std::isnan(t)) t = uniform(0, 100);
      t += uniform(-0.02, 0.1);  // small steps, mostly forward
    }
    SCOPED_TRACE("t = " + std::to_string(t));
    std::vector<double> expected;
    const std::string expectedFailure =
        failureOf([&] { expected = everyActiveRecordInFileOrder(state, t); });
    std::uint64_t generation = 0;
    ASSERT_EQ(failureOf([&] { generation = param_t(model, t, P); }), expectedFailure);
    if (expectedFailure != "(no failure)") {
      ++failed;
      continue;
    }
    ++delivered;
    ASSERT_TRUE(same(P, expected));
    if (delivered > 1 && !same(P, previous)) {
      ASSERT_NE(generation, previousGeneration);
    }
    previous = P;
    previousGeneration = generation;
  }
  EXPECT_GT(delivered, 5000);
  EXPECT_GT(failed, 100);
}

// What a model keeps between lookups is its own: lookups of two models, of two run states
// with other vectors, taken in turns at other times, each give their own state's vector.
TEST(ParamTTest, TwoModelsKeepWhatTheyLookUpApart) {
  RunState first = stateWithParameters({{1, 0, 10, 2, 'f'}});
  RunState second =
      stateWithParameters({{1, 5, 20, 4, 'f'}, {2, 0, 10, 1, 'a'}}, std::vector<double>(34, 3.0));
  Model one(first);
  Model other(second);
  std::vector<double> P, Q;
  for (const double t : {5.0, 12.0, 1.0, 25.0, 7.0}) {
    SCOPED_TRACE("t = " + std::to_string(t));
    param_t(one, t, P);
    param_t(other, t, Q);
    EXPECT_EQ(P[0], t < 10 ? 2 : 1);
    EXPECT_EQ(Q[0], t >= 5 && t < 20 ? 12 : 3);
    EXPECT_EQ(Q[1], t < 10 ? 1 : 3);
  }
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
    Model model(state);
    const std::vector<double> y = state_t(model, {1, 3, 5}, c.t);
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

// Many records, in no order of time, with repeated, signed-zero and NaN times: the records
// of each time apply in file order, those of other times not at all.
TEST(StateTTest, AppliesTheRecordsOfExactlyThatTimeInFileOrderAmongMany) {
  std::mt19937 random(20240613);
  std::vector<StatePerturbation> records;
  const double times[] = {0.0, -0.0, 1, 2.5, 2.5000000000000004, 7, kNaN, -3, 1e9};
  const char types[] = {'a', 'f', '+'};
  for (int k = 0; k < 2000; ++k) {
    records.push_back({double(1 + random() % 9), times[random() % 9],
                       std::uniform_real_distribution<double>(-1, 2)(random), types[random() % 3]});
  }
  RunState state;
  state.modelname = "m";
  state.STATE_PET = records;
  Model model(state);
  const std::vector<double> y0{0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5};
  for (const double t : {0.0, -0.0, 1.0, 2.5, 2.5000000000000004, 7.0, kNaN, -3.0, 1e9, 4.0}) {
    SCOPED_TRACE("t = " + std::to_string(t));
    std::vector<double> expected = y0;
    for (const StatePerturbation& r : records) {
      if (r.time != t) continue;
      double& v = expected[std::size_t(r.state) - 1];
      v = r.type == 'a' ? r.size : r.type == 'f' ? v * r.size : v + r.size;
      if (v < 0) v = 0;
    }
    EXPECT_EQ(state_t(model, y0, t), expected);
  }
}

// --- Positions -------------------------------------------------------------------------------

struct PositionCase {
  std::string name;
  // A double, so that a case can hold a fraction, NaN or a number far too large for a position.
  double position;
  char type;
  std::string failure;  // empty: the record acts
};

// Two messages are told apart: a plausible whole number past the end reports how many parameters
// there are, while zero, negative, fractional, NaN and huge values are no parameter number at all.
// Only a replacement may go past the end.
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
  RunState state = stateWithParameters({{1, 0, 10, 7, 'a'}, {c.position, 0, 10, 2, c.type}});
  Model model(state);
  std::vector<double> P;
  EXPECT_EQ(failureOf([&] { param_t(model, 5, P); }),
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
  RunState state = stateWithParameters({{36, 0, 10, 4, 'a'}, {36, 0, 10, 0.5, 'f'}});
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
    Model model(state);
    std::vector<double> y;
    EXPECT_EQ(failureOf([&] { y = state_t(model, std::vector<double>(9, 1.0), 0); }),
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
  // Jumps are expected in the order found, light rows before windows and on before off, without
  // sorting. At a shared time, the value before it is compared with that of its last row: 1 to 1
  // at 12 is no jump, 1 to 0 at 24 is one. An open-ended window gives only its start, an empty one
  // or one with a NaN start gives nothing, and infinite ends are left out.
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
      // The first column is the time, so a row of width 1 has no channel.
      state.HAS_LD = int(c.light.front().size()) - 1;
    }
    state.PARAM_PET = c.windows;
    EXPECT_EQ(modelBreakpoints(state), c.jumps);
  }
}

}  // namespace
}  // namespace zelquin
