// The phase response of the model's free cycle: its response to light is the response to
// the states along the slope of the model's derivatives in the light (found here from two
// evaluations of the model, not from the light slopes' formula), and it is refused for
// inputs that change in time. Its agreement with long runs is the package's test
// (tests/python/test_circadian.py).
#include "engine/model_cycles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "engine/cycle_test_support.h"
#include "model/equations.h"
#include "model/model.h"
#include "model/model_test_support.h"
#include "platform/failure.h"

namespace zelquin {
namespace {

using testing::kCycleFixtures;
using testing::stateOf;

// Set A's free cycle in darkness at a peak of state 1, and its period (cycle_reference.txt).
void freeCycleStart(Vector& start, double& period) {
  std::ifstream in(kCycleFixtures + "cycle_reference.txt");
  bool inCase = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "case") {
      std::string name;
      words >> name;
      inCase = name == "free_a";
    } else if (inCase && key == "period") {
      words >> period;
    } else if (inCase && key == "start") {
      start.resize(9);
      for (Eigen::Index k = 0; k < 9; ++k) words >> start(k);
    }
  }
}

TEST(ModelPhaseResponseTest, TheResponseToLightIsTheStatesResponseAlongTheLightsSlope) {
  Vector start;
  double period = 0;
  freeCycleStart(start, period);
  ASSERT_GT(period, 23);
  RunState state = stateOf("entrained_a", 0);
  RunContext context;
  ode::PhaseResponseOptions options;
  options.relTol = 1e-8;
  options.absTol = 1e-11;
  const ModelPhaseResponse r = phaseResponseOfModel(state, context, 0, period, start, options);
  EXPECT_EQ(r.L, 0);
  ASSERT_EQ(r.light.size(), r.response.t.size());
  EXPECT_NEAR(std::abs(r.response.floquet.multipliers[0] - 1.0), 0, 1e-6);
  // In darkness light enters the derivatives linearly (1 - L stays above 0 up to L = 1), so
  // the difference of the model at L = 0.5 and at L = 0, over 0.5, is their slope in L.
  RunState lit = stateOf("entrained_a", 0);
  lit.LD_DEF = testing::tableOf({{0, 0.5}});
  Vector dark(9);
  Vector bright(9);
  Model darkModel(state);
  Model litModel(lit);
  for (Eigen::Index k = 0; k < r.response.y.cols(); k += 25) {
    const Vector y = r.response.y.col(k);
    equations(darkModel, 0, y, dark);
    equations(litModel, 0, y, bright);
    const double expected = r.response.z.col(k).dot((bright - dark) / 0.5);
    EXPECT_NEAR(r.light[std::size_t(k)], expected, 1e-9 * std::abs(expected) + 1e-9) << k;
    EXPECT_NEAR(r.response.z.col(k).dot(dark), 1, 1e-6) << k;
  }
}

TEST(ModelPhaseResponseTest, InputsThatChangeInTimeHaveNoFreeCycle) {
  RunState state = stateOf("entrained_a", 12, 48);
  RunContext context;
  Vector start = Vector::Ones(9);
  EXPECT_EQ(testing::failureOf([&] { phaseResponseOfModel(state, context, 0, 24, start, {}); }),
            "A phase response needs the model's inputs constant in time, but they change at 12 "
            "h and later (the light schedule or a parameter window).");
  RunState dark = stateOf("entrained_a", 0);
  EXPECT_EQ(
      testing::failureOf([&] { phaseResponseOfModel(dark, context, 0, 24, Vector::Ones(3), {}); }),
      "The phase response of the model needs the nine states of the cycle's start, not 3 "
      "values.");
}

}  // namespace
}  // namespace zelquin
