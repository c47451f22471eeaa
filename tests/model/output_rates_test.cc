// The output codes' rates along the flow: every code against a central difference of the
// code itself (as `equations` sets it in OUTPUT) along the model's derivatives, at random
// states in light and darkness with parameter windows in force; the value as OUTPUT holds
// it; the run state left as the latest evaluation left it; and the refusals.
#include "model/output_rates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "model/equations.h"
#include "model_test_support.h"

namespace zelquin {
namespace {

using testing::allCodes;
using testing::failureOf;
using testing::stateWithLight;
using testing::tableOf;
using testing::vectorOf;

constexpr double kEps = std::numeric_limits<double>::epsilon();

// Uniform on [low, high) from the generator's raw output, which the standard fixes.
double uniform(std::mt19937& random, double low, double high) {
  return low + (high - low) * (double(random()) + 0.5) / 4294967296.0;
}

// The codes as `equations` sets them at (t, y), in code order.
std::vector<double> outputsAt(Model& model, double t, const Vector& y) {
  Vector dydt;
  equations(model, t, y, dydt);
  return model.state.OUTPUT;
}

// Along the flow, c(y + h f) - c(y - h f) over 2h is dc/dt up to h^2/6 times the third
// derivative along it. h moves no state by more than 1e-5 of itself, which keeps that below
// 1e-8 of the rate for these terms (exponents up to 4); the rounding of the two values,
// each within 16 roundings of the code's size, is allowed for on top.
TEST(OutputRateTest, EveryCodeMatchesACentralDifferenceAlongTheFlow) {
  std::mt19937 random(20270115);
  for (int trial = 0; trial < 30; ++trial) {
    std::vector<double> P(34);
    for (double& p : P) p = uniform(random, 0.2, 3);
    P[3] = uniform(random, 0.6, 4);   // P(4)
    P[15] = uniform(random, 0.6, 4);  // P(16)
    std::vector<double> values(9);
    for (double& v : values) v = uniform(random, 0.05, 5);
    const Vector y = vectorOf(values);
    RunState state = stateWithLight(P, 1);
    state.LD_DEF = tableOf({{0, 1}, {12, 0}, {24, 0.4}});
    state.PARAM_PET = {{1, 6, 18, 1.7, 'f'}, {4, 6, 18, 1.3, 'a'}, {29, 6, 18, 0.3, '+'}};
    state.OPREQUIRED = allCodes();
    Model model(state);
    // In light, in light within a window, in darkness within it and in half light after it.
    for (const double t : {3.0, 9.0, 15.0, 27.0}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + ", t = " + std::to_string(t));
      Vector f;
      equations(model, t, y, f);
      double h = std::numeric_limits<double>::infinity();
      for (Eigen::Index k = 0; k < 9; ++k) h = std::min(h, 1e-5 * y(k) / std::abs(f(k)));
      const Vector plus = y + h * f;
      const Vector minus = y - h * f;
      const std::vector<double> at = outputsAt(model, t, y);
      const std::vector<double> up = outputsAt(model, t, plus);
      const std::vector<double> down = outputsAt(model, t, minus);
      for (int code = 1; code <= 30; ++code) {
        const std::size_t i = std::size_t(code - 1);
        const OutputRate rate = outputRate(model, code, t, y);
        EXPECT_EQ(rate.value, at[i]) << "code " << code;
        const double difference = (up[i] - down[i]) / (2 * h);
        const double rounding = 32 * kEps * std::abs(at[i]) / (2 * h);
        EXPECT_NEAR(rate.rate, difference, 1e-7 * std::abs(difference) + rounding)
            << "code " << code;
      }
    }
  }
}

// The light and the parameters alone: codes 20, 23, 27 and 30 do not move between jumps.
TEST(OutputRateTest, CodesOfTheInputsAloneHaveNoRate) {
  RunState state = stateWithLight(std::vector<double>(34, 1.5), 0.3);
  Model model(state);
  const Vector y = vectorOf({0.4, 1.1, 0.7, 2.2, 0.3, 0.9, 1.6, 0.5, 0.8});
  for (const double code : {20.0, 23.0, 27.0, 30.0}) {
    EXPECT_EQ(outputRate(model, code, 1, y).rate, 0) << code;
  }
  EXPECT_EQ(outputRate(model, 20, 1, y).value, 0.7 * 1.5);
}

TEST(OutputRateTest, LeavesWhatTheLatestEvaluationLeftAndTheLightCursor) {
  RunState state = stateWithLight(std::vector<double>(34, 1.0), 1);
  state.LD_DEF = tableOf({{0, 1}, {0, 0}, {12, 0.5}});
  state.TEMP_DEF = tableOf({{0, 20}, {12, 25}});
  state.HAS_TEMP = 1;
  state.PARAM_PET = {{34, 4, 8, 3, 'a'}};
  state.OPREQUIRED = allCodes();
  const Vector y = vectorOf({0.4, 1.1, 0.7, 2.2, 0.3, 0.9, 1.6, 0.5, 0.8});
  Model model(state);
  for (const Outputs outputs : {Outputs::kNow, Outputs::kWhenSampled}) {
    Vector first;
    equations(model, 0, y, first, outputs);
    const RunState before = state;
    const OutputRate rate = outputRate(model, 7, 5, y);  // the second row's light, the window
    EXPECT_EQ(rate.rate, 3 + 1 - 1.6 / 2.6);  // P(34) + Dark P(26) - removal, in darkness
    EXPECT_EQ(state.OUTPUT, before.OUTPUT);
    EXPECT_EQ(state.LD_VAL, before.LD_VAL);
    EXPECT_EQ(state.TEMP_VAL, before.TEMP_VAL);
    EXPECT_EQ(state.P, before.P);
    EXPECT_EQ(state.LD_idx, before.LD_idx);
    EXPECT_EQ(state.TEMP_idx, before.TEMP_idx);
    EXPECT_EQ(state.equations.latest.outputsDue, before.equations.latest.outputsDue);
    EXPECT_EQ(state.equations.latest.y, before.equations.latest.y);
    EXPECT_EQ(state.equations.latest.L, before.equations.latest.L);
  }
}

TEST(OutputRateTest, NoCodeAndNoModelFail) {
  RunState state = stateWithLight(std::vector<double>(34, 1.0), 1);
  Model model(state);
  const Vector y = Vector::Ones(9);
  for (const double code : {0.0, 31.0, 2.5, std::nan("")}) {
    EXPECT_NE(failureOf([&] { outputRate(model, code, 0, y); }).find("There is no output code"),
              std::string::npos)
        << code;
  }
  EXPECT_EQ(failureOf([&] { outputRate(model, 3, 2.5, Vector::Ones(8)); }),
            "The rate of output code 3 at t = 2.5 needs a light value, 34 parameters and 9 "
            "states, but has 1 light value, 34 parameters and 8 states.");
}

}  // namespace
}  // namespace zelquin
