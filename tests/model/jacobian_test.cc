// The model's Jacobian: every entry against derivatives found in 80-digit arithmetic, against
// central differences of the model at random states in light and darkness with parameter
// windows, the slopes where a level is at or below 0, and what it leaves in the run state.
#include "model/jacobian.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/equations.h"
#include "model/level_power.h"
#include "model_test_support.h"

namespace zelquin {
namespace {

using testing::allCodes;
using testing::failureOf;
using testing::stateWithLight;
using testing::tableOf;
using testing::vectorOf;

constexpr double kEps = std::numeric_limits<double>::epsilon();

// --- Against the decimal reference (tests/fixtures/model_equations) ---------------------

struct ReferenceCase : testing::DecimalCase {
  // entry (i, j) -> the exact derivative and the sum of the magnitudes of its terms
  std::array<std::array<std::pair<double, double>, 9>, 9> expected{};
  int entries = 0;
};

std::vector<ReferenceCase> readReference() {
  return testing::readDecimalReference<ReferenceCase>(
      "jacobian_reference.txt",
      [](const std::string& head, std::istringstream& words, ReferenceCase& c) {
        if (head != "J") return;
        std::size_t i = 0, j = 0;
        std::string value, scale;
        words >> i >> j >> value >> scale;
        c.expected.at(i - 1).at(j - 1) = {std::stod(value), std::stod(scale)};
        ++c.entries;
      });
}

// A run state whose inputs at t = 30 are the case's, reached only through the lookups: the
// light schedule changes at 24 and 36, and windows over [24, 36) turn other base values
// into the case's parameters (halving a doubled value and replacing one are exact).
RunState throughTheLookups(const ReferenceCase& c) {
  std::vector<double> base = c.P;
  RunState state = stateWithLight({}, 0);
  for (const std::size_t k : {1U, 4U, 6U, 16U, 29U, 31U}) {
    base[k - 1] = 2 * c.P[k - 1];
    state.PARAM_PET.push_back({double(k), 24, 36, 0.5, 'f'});
  }
  base[2] = 7;
  state.PARAM_PET.push_back({3, 24, 36, c.P[2], 'a'});
  state.PARAM_VALS = base;
  state.LD_DEF = tableOf({{0, 0.25}, {24, c.L}, {36, 0.8}});
  return state;
}

TEST(JacobianTest, EveryEntryMatchesTheDecimalReference) {
  const std::vector<ReferenceCase> cases = readReference();
  ASSERT_EQ(cases.size(), 6U);
  for (const ReferenceCase& c : cases) {
    ASSERT_EQ(c.entries, 81) << c.name;
    RunState plain = stateWithLight(c.P, c.L);
    RunState lookedUp = throughTheLookups(c);
    Model plainModel(plain);
    Model lookedUpModel(lookedUp);
    // The latest evaluation, at t = 40, left other light and parameters in the run state.
    Vector dydt;
    equations(lookedUpModel, 40, vectorOf(c.y), dydt);
    const auto check = [&c](Model& model, double t, const std::string& how) {
      SCOPED_TRACE(c.name + ", " + how);
      Matrix J;
      jacobian(model, t, vectorOf(c.y), J);
      ASSERT_EQ(J.rows(), 9);
      ASSERT_EQ(J.cols(), 9);
      for (Eigen::Index i = 0; i < 9; ++i) {
        for (Eigen::Index j = 0; j < 9; ++j) {
          const auto [value, scale] = c.expected[std::size_t(i)][std::size_t(j)];
          // An entry has at most two terms; the Hill slope, the longest, takes ten roundings
          // (its powers within 1 ulp each), so an entry errs by fewer than 16 roundings of its
          // terms' size; the reference is exact to 32 digits. An entry of no term must be 0.
          EXPECT_NEAR(J(i, j), value, 16 * kEps * scale)
              << "d dydt(" << i + 1 << ") / d y(" << j + 1 << ")";
        }
      }
    };
    check(plainModel, 0, "plain");
    check(lookedUpModel, 30, "through the lookups");
  }
}

// --- Against central differences of the model --------------------------------------------

// The sum of the magnitudes of the additive terms of each formula: evaluating one in
// doubles errs by fewer than 16 roundings of it (see equations_test.cc). Used only to bound
// the rounding in the differences.
std::array<double, 9> termSizes(const std::vector<double>& p, const Vector& s, double L) {
  const auto P = [&p](int k) { return std::abs(p[std::size_t(k - 1)]); };
  const auto y = [&s](int k) { return s(k - 1); };
  const auto removal = [&](int V, int K, int k) { return std::abs(P(V) * y(k) / (P(K) + y(k))); };
  const auto hill = [](double a, double A, double B) { return std::abs(a * A / (B + A)); };
  const double Dark = std::max(1 - L, 0.0);
  const double A6 = levelPower(y(6), p[3]);
  const double A3 = levelPower(y(3), p[15]);
  const double B3 = levelPower(p[2], p[3]);
  const double B15 = levelPower(p[14], p[15]);
  const auto lin = [&](int k, int j) { return std::abs(P(k) * y(j)); };
  return {std::abs(P(1) * y(7) * L) + hill(P(2), A6, B3) + removal(5, 6, 1),
          lin(7, 1) + lin(31, 8) + lin(8, 2) + lin(9, 3) + removal(10, 11, 2),
          lin(8, 2) + lin(9, 3) + removal(12, 13, 3),
          hill(P(14), B15, A3) + removal(17, 18, 4),
          lin(19, 4) + lin(33, 9) + lin(20, 5) + lin(21, 6) + removal(22, 23, 5),
          lin(20, 5) + lin(21, 6) + removal(24, 25, 6),
          P(34) + Dark * P(26) + removal(27, 28, 7) + std::abs(P(29) * L * y(7)),
          P(30) + removal(5, 6, 8),
          P(32) + removal(17, 18, 9)};
}

// Uniform on [low, high) from the generator's raw output, which the standard fixes (the
// distributions it leaves to each library).
double uniform(std::mt19937& random, double low, double high) {
  return low + (high - low) * (double(random()) + 0.5) / 4294967296.0;
}

TEST(JacobianTest, MatchesCentralDifferencesAtRandomStatesInLightAndDarkWithWindows) {
  std::mt19937 random(20261222);
  int compared = 0;
  for (int trial = 0; trial < 40; ++trial) {
    std::vector<double> P(34);
    for (double& p : P) p = uniform(random, 0.2, 3);
    P[3] = uniform(random, 0.6, 4);   // P(4)
    P[15] = uniform(random, 0.6, 4);  // P(16)
    std::vector<double> y(9);
    for (double& v : y) v = uniform(random, 0.05, 5);
    // Levels a little below 0 (far from the poles at -K of the removals): flat under
    // fractional exponents, the ordinary power under whole ones (even, so that no Hill sum
    // comes near 0).
    const bool whole = trial % 4 == 2;
    if (trial % 4 == 1 || whole) y[2] = -y[2] / 40, y[5] = -y[5] / 40;
    if (whole) P[3] = 2, P[15] = 2;

    RunState state = stateWithLight(P, 1);
    state.LD_DEF = tableOf({{0, 1}, {12, 0}, {24, 1}});
    state.PARAM_PET = {{1, 6, 18, 1.7, 'f'},
                       {4, 6, 18, whole ? 4 : uniform(random, 0.6, 4), 'a'},
                       {6, 6, 18, 0.5, 'f'},
                       {29, 6, 18, 0.3, '+'},
                       {16, 6, 18, whole ? 4 : 1.3, 'a'}};
    state.OPREQUIRED = allCodes();
    Model model(state);
    // In light before and in a window, in darkness in a window and after it.
    for (const double t : {3.0, 9.0, 15.0, 21.0}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + ", t = " + std::to_string(t));
      const Vector at = vectorOf(y);
      Vector dydt, up, down;
      // The latest evaluation is at a time of other light and other parameters.
      equations(model, std::fmod(t + 12, 24), at, dydt);
      Matrix J;
      jacobian(model, t, at, J);
      equations(model, t, at, dydt);
      const std::array<double, 9> sizes = termSizes(state.P, at, state.LD_VAL[0]);
      for (Eigen::Index j = 0; j < 9; ++j) {
        // A step of 1e-5 of the level: the truncation, h^2/6 times the third derivative,
        // stays below 1e-8 of the entry for these terms (exponents up to 4).
        Vector plus = at, minus = at;
        const double h = 1e-5 * std::abs(at(j));
        plus(j) += h;
        minus(j) -= h;
        equations(model, t, plus, up);
        equations(model, t, minus, down);
        const double step = plus(j) - minus(j);
        for (Eigen::Index i = 0; i < 9; ++i) {
          const double difference = (up(i) - down(i)) / step;
          const double rounding = 32 * kEps * sizes[std::size_t(i)] / step;
          EXPECT_NEAR(J(i, j), difference, 1e-7 * std::abs(difference) + rounding)
              << "d dydt(" << i + 1 << ") / d y(" << j + 1 << ")";
          ++compared;
        }
      }
    }
  }
  EXPECT_EQ(compared, 40 * 4 * 81);
}

// --- Levels at 0 -----------------------------------------------------------------------

// With y(6) or y(3) exactly 0 the Hill terms' slope is the one from below: 0 under a
// fractional exponent (from above it would be infinite for one below 1), the ordinary
// derivative under a whole one. With P(2) = P(14) = 2, P(3) = P(15) = 0.5 and both levels 0.
TEST(JacobianTest, AtALevelOfZeroTheSlopeIsTheOneFromBelow) {
  struct Case {
    double exponent;
    double slope;  // of the activation in dydt(1); dydt(4)'s repression has the opposite sign
  };
  const Case cases[] = {
      {0.5, 0},  // from above: infinite
      {1, 4},    // 2·0.5·1 / 0.5^2
      {2, 0},    // 2·0^1
      {2.5, 0},  // both sides 0
      {0, 0},    // y^0 is 1 everywhere
  };
  for (const Case& c : cases) {
    std::vector<double> P(34, 1.0);
    P[1] = P[13] = 2;
    P[2] = P[14] = 0.5;
    P[3] = P[15] = c.exponent;
    RunState state = stateWithLight(P, 1);
    std::vector<double> y(9, 1.0);
    y[2] = y[5] = 0;
    Model model(state);
    Matrix J;
    jacobian(model, 0, vectorOf(y), J);
    EXPECT_EQ(J(0, 5), c.slope) << "exponent " << c.exponent;
    EXPECT_EQ(J(3, 2), -c.slope) << "exponent " << c.exponent;
  }
}

// A tiny level under a large exponent: the power underflows, its slope does not.
TEST(JacobianTest, TheSlopeOfAPowerSurvivesTheUnderflowOfThePowerItself) {
  EXPECT_EQ(levelPower(1e-250, 1.5), 0);
  EXPECT_DOUBLE_EQ(levelPowerSlope(1e-250, 1.5, levelPower(1e-250, 1.5)), 1.5e-125);
  EXPECT_DOUBLE_EQ(levelPowerSlope(1e300, 1.5, levelPower(1e300, 1.5)), 1.5e150);  // overflow
  EXPECT_DOUBLE_EQ(levelPowerSlope(-0.5, 3, levelPower(-0.5, 3)), 0.75);
  EXPECT_EQ(levelPowerSlope(-0.5, 2.5, levelPower(-0.5, 2.5)), 0);
}

// --- What it leaves in the run state -----------------------------------------------------

// The rows copy what the latest evaluation left, so the Jacobian, made between evaluations
// at a time of its own, must leave all of it, the light cursor included: with two rows of
// time 0, a cursor moved off the first one would give the second row's light at t = 0.
TEST(JacobianTest, LeavesWhatTheLatestEvaluationLeftAndTheLightCursor) {
  RunState state = stateWithLight(std::vector<double>(34, 1.0), 1);
  state.LD_DEF = tableOf({{0, 1}, {0, 0}, {12, 0.5}});
  state.TEMP_DEF = tableOf({{0, 20}, {12, 25}});
  state.HAS_TEMP = 1;
  state.PARAM_PET = {{34, 4, 8, 3, 'a'}};
  state.OPREQUIRED = allCodes();
  const Vector y = vectorOf({0.4, 1.1, 0.7, 2.2, 0.3, 0.9, 1.6, 0.5, 0.8});
  Model model(state);
  Vector first, again;
  equations(model, 0, y, first);
  const RunState before = state;
  const std::vector<double> OUTPUT = state.OUTPUT;

  Matrix J;
  jacobian(model, 5, y, J);  // the second row's light (0) and the window's P(34)
  EXPECT_EQ(J(0, 6), 0);     // P(1)·L
  EXPECT_EQ(state.OUTPUT, OUTPUT);
  EXPECT_EQ(state.LD_VAL, before.LD_VAL);
  EXPECT_EQ(state.TEMP_VAL, before.TEMP_VAL);
  EXPECT_EQ(state.P, before.P);
  EXPECT_EQ(state.LD_idx, before.LD_idx);
  EXPECT_EQ(state.TEMP_idx, before.TEMP_idx);

  equations(model, 0, y, again);
  EXPECT_EQ(again, first);
  EXPECT_EQ(state.LD_VAL, std::vector<double>{1});
  EXPECT_EQ(state.OUTPUT, OUTPUT);
}

TEST(JacobianTest, APointWhereTheModelCannotBeEvaluatedFails) {
  struct Case {
    int HAS_LD;
    std::size_t parameters;
    Eigen::Index states;
    std::string message;
  };
  const Case cases[] = {
      {0, 34, 9,
       "The model's Jacobian at t = 2.5 needs a light value, 34 parameters and 9 states, but "
       "has 0 light values, 34 parameters and 9 states."},
      {1, 33, 9,
       "The model's Jacobian at t = 2.5 needs a light value, 34 parameters and 9 states, but "
       "has 1 light value, 33 parameters and 9 states."},
      {1, 34, 8,
       "The model's Jacobian at t = 2.5 needs a light value, 34 parameters and 9 states, but "
       "has 1 light value, 34 parameters and 8 states."},
  };
  for (const Case& c : cases) {
    RunState state = stateWithLight(std::vector<double>(c.parameters, 1.0), 1);
    state.HAS_LD = c.HAS_LD;
    Model model(state);
    Matrix J;
    EXPECT_EQ(failureOf([&] { jacobian(model, 2.5, Vector::Ones(c.states), J); }), c.message);
  }
}

}  // namespace
}  // namespace zelquin
