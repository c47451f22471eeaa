// The model equations: every formula against a decimal reference, the light and darkness
// terms, the output codes' own forms, and the evaluations that must fail.
#include "model/equations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model/jacobian.h"
#include "model_test_support.h"

namespace zelquin {
namespace {

using testing::allCodes;
using testing::failureOf;
using testing::stateWithLight;
using testing::tableOf;
using testing::vectorOf;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kEps = std::numeric_limits<double>::epsilon();

struct Evaluation {
  Vector dydt;
  std::vector<double> OUTPUT;
};

Evaluation evaluate(Model& model, const std::vector<double>& y, double t = 0) {
  Evaluation result;
  equations(model, t, vectorOf(y), result.dydt);
  result.OUTPUT = model.state.OUTPUT;
  return result;
}

// The same, with a model made for this one evaluation.
Evaluation evaluate(RunState& state, const std::vector<double>& y, double t = 0) {
  Model model(state);
  return evaluate(model, y, t);
}

// --- Against the decimal reference (tests/fixtures/model_equations) ---------------------

struct ReferenceCase : testing::DecimalCase {
  // "dydt 3" or "code 17" -> (exact value, sum of the magnitudes of the formula's terms)
  std::map<std::string, std::pair<double, double>> expected;
};

std::vector<ReferenceCase> readReference() {
  return testing::readDecimalReference<ReferenceCase>(
      "reference.txt", [](const std::string& head, std::istringstream& words, ReferenceCase& c) {
        int number = 0;
        std::string value, scale;
        words >> number >> value >> scale;
        c.expected[head + " " + std::to_string(number)] = {std::stod(value), std::stod(scale)};
      });
}

TEST(EquationsTest, EveryFormulaMatchesTheDecimalReference) {
  const std::vector<ReferenceCase> cases = readReference();
  ASSERT_EQ(cases.size(), 4U);
  for (const ReferenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.expected.size(), 39U);
    RunState state = stateWithLight(c.P, c.L);
    state.OPREQUIRED = allCodes();
    const Evaluation got = evaluate(state, c.y);
    for (const auto& [label, truth] : c.expected) {
      const auto [value, scale] = truth;
      const int number = std::stoi(label.substr(label.find(' ') + 1));
      const double ours =
          label.rfind("dydt", 0) == 0 ? got.dydt(number - 1) : got.OUTPUT[std::size_t(number - 1)];
      // A formula of at most five terms, each of at most five operations (one a power,
      // within 1 ulp), errs by fewer than 16 roundings of the size of its terms; the
      // reference is exact to 25 digits.
      EXPECT_NEAR(ours, value, 16 * kEps * scale) << label;
    }
  }
}

// --- Light and darkness ------------------------------------------------------------------

// With every parameter and state 1, each saturating term is 1/2, so dydt(1) = L and
// dydt(7) = 1 + Dark - 1/2 - L; Dark = 1 - L clamped at 0 from below only.
struct LightCase {
  double L;
  double Dark;
  double dydt7;
};

TEST(EquationsTest, LightEntersUnclampedAndDarknessIsClampedFromBelowOnly) {
  const LightCase cases[] = {
      {1, 0, -0.5}, {0, 1, 1.5}, {1.5, 0, -1}, {-0.5, 1.5, 2.5}, {kNaN, kNaN, kNaN},
  };
  for (const LightCase& c : cases) {
    SCOPED_TRACE("L = " + std::to_string(c.L));
    RunState state = stateWithLight(std::vector<double>(34, 1.0), c.L);
    state.OPREQUIRED = {8, 20, 21};
    const Evaluation got = evaluate(state, std::vector<double>(9, 1.0));
    const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    EXPECT_PRED2(same, got.dydt(0), c.L);
    EXPECT_PRED2(same, got.dydt(6), c.dydt7);
    EXPECT_PRED2(same, got.OUTPUT[0], c.L + 0.5);  // code 8: light part, then 1 / (1 + 1)
    EXPECT_PRED2(same, got.OUTPUT[1], c.Dark);     // code 20: Dark · P(26)
    EXPECT_PRED2(same, got.OUTPUT[2], 0.5 + c.L);  // code 21: 1/2 + P(29) · L · y(7)
    EXPECT_EQ(got.dydt(1), 1.5);                   // light enters only states 1 and 7
  }
}

// --- Powers and the codes with forms of their own ---------------------------------------

// Parameters for the activation term alone: no light-driven production (P(1) = 0) and no
// removal of state 1 (P(5) = 0), so dydt(1) = P(2)·y(6)^P(4) / (P(3)^P(4) + y(6)^P(4)).
std::vector<double> activationOnly(double P2, double P3, double P4) {
  std::vector<double> P(34, 1.0);
  P[0] = 0;
  P[1] = P2;
  P[2] = P3;
  P[3] = P4;
  P[4] = 0;
  return P;
}

TEST(EquationsTest, ActivationIsHalfItsMaximumAtTheHalfMaximalLevelForAnyExponent) {
  for (const double P4 : {1.0, 2.5, 7.0, 0.3}) {
    RunState state = stateWithLight(activationOnly(0.8, 0.3, P4), 1);
    std::vector<double> y(9, 1.0);
    y[5] = 0.3;
    EXPECT_DOUBLE_EQ(evaluate(state, y).dydt(0), 0.4) << "P(4) = " << P4;
  }
}

TEST(EquationsTest, CodesEightAndFourteenAreNotTheProductionTermsOfTheirStates) {
  std::vector<double> P = activationOnly(1, 1, 2);
  P[13] = 5;  // P(14)
  P[14] = 2;  // P(15)
  P[15] = 3;  // P(16)
  P[16] = 0;  // P(17): no removal of state 4
  RunState state = stateWithLight(P, 1);
  state.OPREQUIRED = {8, 14};
  std::vector<double> y(9, 1.0);
  y[5] = 2;  // y(6)
  y[2] = 0;  // y(3)
  const Evaluation got = evaluate(state, y);
  EXPECT_DOUBLE_EQ(got.dydt(0), 0.8);    // 1·2^2 / (1^2 + 2^2)
  EXPECT_DOUBLE_EQ(got.OUTPUT[0], 0.4);  // 1·2 / (1 + 2^2)
  EXPECT_DOUBLE_EQ(got.dydt(3), 5);      // 5·2^3 / (2^3 + 0^3)
  EXPECT_DOUBLE_EQ(got.OUTPUT[1], 2.5);  // 5 / (2 + 0^3)
}

// A level a rounding error below zero under a fractional exponent counts as 0; whole
// exponents keep the real power of the negative base.
TEST(EquationsTest, NegativeLevelsUnderFractionalExponentsCountAsZero) {
  struct Case {
    double y6, P4, activation;
  };
  const Case cases[] = {
      {-1e-12, 1.001, 0},         // would be NaN as a real power
      {-0.5, 2, 0.25 / 1.25},     // (-0.5)^2 = 0.25
      {-0.5, 3, -0.125 / 0.875},  // (-0.5)^3 = -0.125
      {-1e-300, 0.5, 0},          //
  };
  for (const Case& c : cases) {
    RunState state = stateWithLight(activationOnly(1, 1, c.P4), 1);
    std::vector<double> y(9, 1.0);
    y[5] = c.y6;
    EXPECT_DOUBLE_EQ(evaluate(state, y).dydt(0), c.activation) << c.y6 << " ^ " << c.P4;
  }
  // The same for y(3) under P(16) in dydt(4) and code 14: 1·1 / (1 + 0) and 1 / (1 + 0).
  std::vector<double> P(34, 1.0);
  P[15] = 3.486;
  P[16] = 0;
  RunState state = stateWithLight(P, 1);
  state.OPREQUIRED = {14};
  std::vector<double> y(9, 1.0);
  y[2] = -1e-9;
  const Evaluation got = evaluate(state, y);
  EXPECT_EQ(got.dydt(3), 1);
  EXPECT_EQ(got.OUTPUT[0], 1);
}

// A negative parameter under a fractional exponent is no rounding error: the run ends
// naming it, whether "Params.txt" gave it or a perturbation made it so at that time.
TEST(EquationsTest, ANegativeParameterUnderAFractionalExponentFails) {
  struct Case {
    double P3, P4, P15, P16;
    std::string failure;  // empty: the evaluation goes on
  };
  const Case cases[] = {
      {0.5, 1.5, 0.5, 1.5, ""},
      {-0.2, 2, -1, 3, ""},  // whole exponents: the real power of a negative base
      {-0.0, 1.5, -0.0, 0.5, ""},
      {-0.2, 1.5, 0.5, 1.5,
       "Parameter 3 must not be negative while parameter 4 is not a whole number: at t = 0 "
       "they are -0.2 and 1.5 (from \"Params.txt\")."},
      {0.5, 1.5, -1, 0.5,
       "Parameter 15 must not be negative while parameter 16 is not a whole number: at t = 0 "
       "they are -1 and 0.5 (from \"Params.txt\")."},
      {-1e-300, kNaN, -3, 0.5,
       "Parameter 3 must not be negative while parameter 4 is not a whole number: at t = 0 "
       "they are -1e-300 and NaN (from \"Params.txt\")."},
  };
  for (const Case& c : cases) {
    std::vector<double> P(34, 1.0);
    P[2] = c.P3;
    P[3] = c.P4;
    P[14] = c.P15;
    P[15] = c.P16;
    RunState state = stateWithLight(P, 1);
    Model model(state);
    Vector dydt;
    EXPECT_EQ(failureOf([&] { equations(model, 0, Vector::Ones(9), dydt); }),
              c.failure.empty() ? "(no failure)" : c.failure);
  }
}

TEST(EquationsTest, APerturbationThatMakesAPoweredParameterNegativeFailsWhileItActs) {
  std::vector<double> P(34, 1.0);
  P[3] = 0.8;  // P(4)
  RunState state = stateWithLight(P, 1);
  state.PARAM_PET = {{3, 10, 20, -2, '+'}};  // P(3) = -1 on [10, 20)
  Model model(state);
  Vector dydt;
  EXPECT_EQ(failureOf([&] { equations(model, 5, Vector::Ones(9), dydt); }), "(no failure)");
  EXPECT_EQ(failureOf([&] { equations(model, 12.5, Vector::Ones(9), dydt); }),
            "Parameter 3 must not be negative while parameter 4 is not a whole number: at t = "
            "12.5 they are -1 and 0.8 (after the perturbations of \"m.pmpt\").");
  // Checked again at the next evaluation in that window, and not after it.
  EXPECT_NE(failureOf([&] { equations(model, 13, Vector::Ones(9), dydt); }), "(no failure)");
  EXPECT_EQ(failureOf([&] { equations(model, 20, Vector::Ones(9), dydt); }), "(no failure)");
  EXPECT_EQ(failureOf([&] { equations(model, 3, Vector::Ones(9), dydt); }), "(no failure)");
}

// --- Output positions ----------------------------------------------------------------------

TEST(EquationsTest, OutputsFollowTheirPositionsAndUnknownCodesLeaveTheirEntries) {
  RunState state = stateWithLight(std::vector<double>(34, 1.0), 1);
  const std::vector<double> y{1, 2, 3, 4, 5, 6, 7, 8, 9};
  state.OPREQUIRED = {3, 3, 22, 0, 31, -1, 2.5, kNaN, 26};
  state.OUTPUT.assign(9, 42.0);
  EXPECT_EQ(evaluate(state, y).OUTPUT, (std::vector<double>{3, 3, 8, 42, 42, 42, 42, 42, 9}));

  state.OPREQUIRED.clear();
  state.OUTPUT.clear();
  const Evaluation none = evaluate(state, y);
  EXPECT_TRUE(none.OUTPUT.empty());
  EXPECT_EQ(none.dydt.size(), 9);
}

// --- Inputs that change nothing, and the inputs at time t ---------------------------------

TEST(EquationsTest, ExtraParametersASecondLightChannelAndTemperatureChangeNothing) {
  std::vector<double> P(34);
  for (std::size_t k = 0; k < P.size(); ++k) P[k] = 0.2 + 0.05 * double(k);
  const std::vector<double> y{0.4, 1.1, 0.7, 2.2, 0.3, 0.9, 1.6, 0.5, 0.8};
  RunState plain = stateWithLight(P, 0.6);
  plain.OPREQUIRED = allCodes();
  const Evaluation base = evaluate(plain, y);

  std::vector<double> longer = P;
  longer.insert(longer.end(), {1e3, -7, 1e-9, 55, 0});
  RunState extra = stateWithLight(longer, 0.6);
  extra.OPREQUIRED = allCodes();
  extra.LD_DEF = tableOf({{0, 0.6, 0.0}});  // a second channel that is dark
  extra.HAS_LD = 2;
  extra.TEMP_DEF = tableOf({{0, 12}, {1, 37}});
  extra.HAS_TEMP = 1;
  const Evaluation other = evaluate(extra, y, 2);

  EXPECT_EQ(other.dydt, base.dydt);
  EXPECT_EQ(other.OUTPUT, base.OUTPUT);
  EXPECT_EQ(extra.LD_VAL, (std::vector<double>{0.6, 0.0}));
  EXPECT_EQ(extra.TEMP_VAL, 37);
}

TEST(EquationsTest, EachEvaluationLeavesTheInputsOfItsTime) {
  RunState state = stateWithLight(std::vector<double>(34, 1.0), 1);
  state.LD_DEF = tableOf({{0, 1}, {12, 0}});
  state.TEMP_DEF = tableOf({{0, 20}, {12, 25}});
  state.HAS_TEMP = 1;
  state.PARAM_PET = {{34, 6, 18, 3, 'a'}};  // P(34) = 3 on [6, 18)
  state.OPREQUIRED = {30};
  const std::vector<double> y(9, 1.0);
  Model model(state);

  struct Expect {
    double t, L, temperature, P34;
  };
  for (const Expect e : {Expect{5, 1, 20, 1}, Expect{13, 0, 25, 3}, Expect{12, 0, 25, 3},
                         Expect{3, 1, 20, 1}, Expect{18, 0, 25, 1}}) {
    SCOPED_TRACE("t = " + std::to_string(e.t));
    const Evaluation got = evaluate(model, y, e.t);
    EXPECT_EQ(state.LD_VAL, std::vector<double>{e.L});
    EXPECT_EQ(state.TEMP_VAL, e.temperature);
    EXPECT_EQ(state.P.size(), 34U);
    EXPECT_EQ(state.P[33], e.P34);
    EXPECT_EQ(got.OUTPUT[0], e.P34);
    // dydt(7) = P(34) + (1 - L) - 1/2 - L
    EXPECT_EQ(got.dydt(6), e.P34 + (1 - e.L) - 0.5 - e.L);
  }
}

// The powers of parameters alone are kept per parameter vector: evaluations and Jacobians
// in any order of time, across windows that change both bases and both exponents, give the
// same bits as a fresh state that sees only that one time.
TEST(EquationsTest, PowersOfParametersFollowTheWindowsInForceInAnyOrderOfTime) {
  const auto stateAtStart = [] {
    RunState state = stateWithLight(std::vector<double>(34, 1.5), 1);
    state.PARAM_VALS[3] = 2.5;    // P(4)
    state.PARAM_VALS[15] = 3.25;  // P(16)
    state.PARAM_PET = {{4, 2, 6, 1.5, 'f'},
                       {3, 4, 8, 0.5, '+'},
                       {16, 5, 9, 2, 'a'},
                       {15, 1, 3, 0.25, 'a'},
                       {4, 7, 1, 0.75, '+'}};  // the last for ever from 7
    state.OPREQUIRED = {8, 14};
    return state;
  };
  RunState state = stateAtStart();
  Model model(state);
  const std::vector<double> y{0.3, 0.7, 1.9, 0.2, 0.5, 2.2, 0.9, 0.1, 0.4};
  for (const double t : {0.5, 2.5, 4.5, 1.5, 5.5, 8.5, 9.5, 3.0, 7.0, 0.5, 6.0, 2.0}) {
    SCOPED_TRACE("t = " + std::to_string(t));
    const Evaluation got = evaluate(model, y, t);
    Matrix dfdy;
    jacobian(model, t, vectorOf(y), dfdy);

    RunState fresh = stateAtStart();
    Model freshModel(fresh);
    const Evaluation expected = evaluate(freshModel, y, t);
    Matrix expectedDfdy;
    jacobian(freshModel, t, vectorOf(y), expectedDfdy);
    for (Eigen::Index k = 0; k < 9; ++k) EXPECT_EQ(got.dydt(k), expected.dydt(k)) << k;
    EXPECT_EQ(got.OUTPUT, expected.OUTPUT);
    EXPECT_TRUE(dfdy == expectedDfdy);
  }
}

// An evaluation that leaves its outputs to the sampler sets OUTPUT only when asked, then as
// an evaluation that sets them at once would have, from its own point, whatever came after
// it (a Jacobian elsewhere); asking again, or after an evaluation that set them, changes
// nothing.
TEST(EquationsTest, OutputsLeftToTheSamplerAreThoseOfTheLatestEvaluation) {
  std::vector<double> P(34);
  for (std::size_t k = 0; k < P.size(); ++k) P[k] = 0.4 + 0.03 * double(k);
  const auto stateAtStart = [&P] {
    RunState state = stateWithLight(P, 1);
    state.LD_DEF = tableOf({{0, 1}, {12, 0.25}});
    state.PARAM_PET = {{16, 6, 18, 2.5, 'a'}, {2, 3, 9, 0.5, 'f'}};
    std::vector<double> codes = allCodes();
    codes.insert(codes.end(), {0, 31, 14, 8});
    state.OPREQUIRED = codes;
    return state;
  };
  const std::vector<double> y{0.3, 0.7, 1.9, 0.2, 0.5, 2.2, 0.9, 0.1, 0.4};
  const std::vector<double> elsewhere{1.3, 0.2, 0.9, 1.2, 0.1, 0.2, 0.4, 0.6, 0.8};
  for (const double t : {1.0, 7.5, 13.0}) {
    SCOPED_TRACE("t = " + std::to_string(t));
    RunState now = stateAtStart();
    const Evaluation expected = evaluate(now, y, t);

    RunState later = stateAtStart();
    Model model(later);
    Vector dydt;
    equations(model, t, vectorOf(elsewhere), dydt, Outputs::kNow);
    const std::vector<double> before = later.OUTPUT;
    equations(model, t, vectorOf(y), dydt, Outputs::kWhenSampled);
    EXPECT_EQ(later.OUTPUT, before);
    for (Eigen::Index k = 0; k < 9; ++k) EXPECT_EQ(dydt(k), expected.dydt(k));
    Matrix dfdy;
    jacobian(model, t + 4, vectorOf(elsewhere), dfdy);
    fillOutputs(later);
    EXPECT_EQ(later.OUTPUT, expected.OUTPUT);
    // Zero, as unknown codes leave their entries from the start.
    later.OUTPUT.assign(later.OUTPUT.size(), 0);
    fillOutputs(later);
    EXPECT_EQ(later.OUTPUT, std::vector<double>(later.OUTPUT.size(), 0));
    equations(model, t, vectorOf(y), dydt, Outputs::kNow);
    EXPECT_EQ(later.OUTPUT, expected.OUTPUT);
  }
}

// --- Evaluations that fail -----------------------------------------------------------------

TEST(EquationsTest, ARunWithoutALightColumnFailsAtTheFirstEvaluation) {
  for (const int HAS_LD : {0, -1}) {
    RunState state = stateWithLight(std::vector<double>(34, 1.0), 1);
    state.HAS_LD = HAS_LD;
    Model model(state);
    Vector dydt;
    EXPECT_EQ(failureOf([&] { equations(model, 2.5, Vector::Ones(9), dydt); }),
              "The model needs a light value at t = 2.5, but the run has no \"LD.txt\" with a "
              "light column.");
    EXPECT_EQ(state.P.size(), 34U);  // what the evaluation stored before stays
  }
}

// The reads in order: dydt(1) reads P1 y7 P2 y6 P4 P3 P4 y6 P4 P5 y1 P6 y1, dydt(2) reads
// P7 y1 P31 y8 ..., so the first missing entry depends on both lengths.
TEST(EquationsTest, ShortVectorsFailAtTheFirstFormulaThatReadsAMissingEntry) {
  struct Case {
    std::size_t parameters, states;
    std::string message;
  };
  const Case cases[] = {
      {30, 9, "The model reads parameter 31, but \"Params.txt\" gave only 30 parameters."},
      {3, 9, "The model reads parameter 4, but \"Params.txt\" gave only 3 parameters."},
      {0, 0, "The model reads parameter 1, but \"Params.txt\" gave only 0 parameters."},
      {1, 0, "The model reads state 7, but the state vector has only 0 values."},
      {34, 6, "The model reads state 7, but the state vector has only 6 values."},
      {30, 7, "The model reads parameter 31, but \"Params.txt\" gave only 30 parameters."},
      {34, 7, "The model reads state 8, but the state vector has only 7 values."},
      {33, 9, "The model reads parameter 34, but \"Params.txt\" gave only 33 parameters."},
      {34, 10, "The model has 9 states, but the state vector has 10 values."},
  };
  for (const Case& c : cases) {
    RunState state = stateWithLight(std::vector<double>(c.parameters, 1.0), 1);
    Model model(state);
    Vector dydt;
    EXPECT_EQ(failureOf([&] { equations(model, 0, Vector::Ones(Eigen::Index(c.states)), dydt); }),
              c.message);
  }
  // Parameters that a perturbation lengthened are counted as they are at that time.
  RunState state = stateWithLight(std::vector<double>(30, 1.0), 1);
  state.PARAM_PET = {{32, 0, 10, 1, 'a'}};
  Model model(state);
  Vector dydt;
  EXPECT_EQ(failureOf([&] { equations(model, 4, Vector::Ones(9), dydt); }),
            "The model reads parameter 33, but at t = 4 there are only 32 parameters "
            "(\"Params.txt\" gave 30).");
}

}  // namespace
}  // namespace zelquin
