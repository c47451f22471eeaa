// Which parameters each derivative reads, against the model's table of the parameters by
// the state they act on: changing parameter k alone moves exactly the derivatives of the
// states it acts on, and a parameter vector cut short fails at a parameter that the first
// state needing a missing one acts with.
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "model/equations.h"
#include "model/model_size.h"
#include "model_test_support.h"

namespace zelquin {
namespace {

using testing::failureOf;
using testing::stateWithLight;
using testing::vectorOf;

// The parameters by the state they act on, gains and losses together.
const std::set<std::size_t> kParametersOfState[kStates] = {
    // 1: light-driven production P(1)·y(7)·L; activation by state 6 with maximum rate P(2),
    //    half-maximal level P(3) and exponent P(4); saturating removal P(5), P(6)
    {1, 2, 3, 4, 5, 6},
    // 2: production P(7)·y(1), P(31)·y(8), return flow P(9)·y(3); flow P(8)·y(2) to state 3,
    //    saturating removal P(10), P(11)
    {7, 31, 9, 8, 10, 11},
    // 3: flow P(8)·y(2) from state 2; return flow P(9)·y(3), saturating removal P(12), P(13)
    {8, 9, 12, 13},
    // 4: production repressed by state 3, P(14), P(15), P(16); saturating removal P(17), P(18)
    {14, 15, 16, 17, 18},
    // 5: production P(19)·y(4), P(33)·y(9), return flow P(21)·y(6); flow P(20)·y(5) to state
    //    6, saturating removal P(22), P(23)
    {19, 33, 21, 20, 22, 23},
    // 6: flow P(20)·y(5) from state 5; return flow P(21)·y(6), saturating removal P(24), P(25)
    {20, 21, 24, 25},
    // 7: constant production P(34), production in darkness Dark·P(26); saturating removal
    //    P(27), P(28), light-driven removal P(29)·L·y(7)
    {34, 26, 27, 28, 29},
    // 8: constant production P(30); saturating removal with the constants of state 1
    {30, 5, 6},
    // 9: constant production P(32); saturating removal with the constants of state 4
    {32, 17, 18},
};

// Light and darkness both act (L = 0.5), and no parameter, state or term is zero.
constexpr double kLight = 0.5;
const std::vector<double> kY{0.4, 1.1, 0.7, 2.2, 0.3, 0.9, 1.6, 0.5, 0.8};

std::vector<double> someParameters() {
  std::vector<double> P(kParameters);
  for (std::size_t k = 0; k < P.size(); ++k) P[k] = 0.2 + 0.05 * double(k);
  return P;
}

Vector derivatives(const std::vector<double>& P) {
  RunState state = stateWithLight(P, kLight);
  Model model(state);
  Vector dydt;
  equations(model, 0, vectorOf(kY), dydt);
  return dydt;
}

TEST(ParameterReadsTest, ChangingOneParameterMovesTheDerivativesOfTheStatesItActsOn) {
  const Vector base = derivatives(someParameters());
  for (std::size_t k = 1; k <= kParameters; ++k) {
    std::vector<double> P = someParameters();
    P[k - 1] += 0.25;
    const Vector moved = derivatives(P);
    std::set<std::size_t> got, expected;
    for (std::size_t state = 1; state <= std::size_t(kStates); ++state) {
      if (moved(Eigen::Index(state) - 1) != base(Eigen::Index(state) - 1)) got.insert(state);
      if (kParametersOfState[state - 1].count(k) > 0) expected.insert(state);
    }
    EXPECT_EQ(got, expected) << "parameter " << k;
  }
  // Parameters beyond the model's move nothing.
  std::vector<double> longer = someParameters();
  longer.push_back(7);
  EXPECT_EQ(derivatives(longer), base);
}

TEST(ParameterReadsTest, AShortParameterVectorFailsAtAParameterOfTheFirstStateThatLacksOne) {
  for (std::size_t given = 0; given < kParameters; ++given) {
    SCOPED_TRACE(std::to_string(given) + " parameters");
    std::vector<double> P = someParameters();
    P.resize(given);
    RunState state = stateWithLight(P, kLight);
    Model model(state);
    Vector dydt;
    const std::string message = failureOf([&] { equations(model, 0, vectorOf(kY), dydt); });
    const std::string head = "The model reads parameter ";
    ASSERT_EQ(message.rfind(head, 0), 0U) << message;
    const std::size_t read = std::stoul(message.substr(head.size()));
    // The states in order: the first with a parameter beyond those given is the one whose
    // derivative the model could not compute.
    std::size_t first = 0;
    while (*kParametersOfState[first].rbegin() <= given) ++first;
    EXPECT_GT(read, given);
    EXPECT_EQ(kParametersOfState[first].count(read), 1U) << "read by state " << first + 1;
  }
}

}  // namespace
}  // namespace zelquin
