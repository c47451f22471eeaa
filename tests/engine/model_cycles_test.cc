// The model's cycles against the independent references of tests/fixtures/cycle_reference.txt
// (SciPy: the free-running period of set A from the peak times of a long run, and the
// Floquet multipliers of the free and the forced cycles from shooting): the free cycle's
// period and its convergence, and the multipliers of the cycles the searches find.
#include "engine/model_cycles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cycle_test_support.h"
#include "engine/limit_cycle_search.h"
#include "model/equations.h"
#include "model/model_test_support.h"
#include "platform/failure.h"
#include "platform/messages.h"
#include "solvers/ode_solver.h"

namespace zelquin {
namespace {

using testing::initialStates;
using testing::kCycleFixtures;
using testing::SeedRun;
using testing::seedRun;
using testing::stateOf;

// One case of the reference: its period, the cycle's start and the multipliers.
struct Reference {
  double period = 0;
  Vector start;
  std::vector<std::complex<double>> multipliers;
};

std::map<std::string, Reference> references() {
  std::ifstream in(kCycleFixtures + "cycle_reference.txt");
  std::map<std::string, Reference> cases;
  Reference* current = nullptr;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    std::vector<double> values;
    for (double v; words >> v;) values.push_back(v);
    if (key == "case") {
      std::string name;
      std::istringstream(line.substr(5)) >> name;
      current = &cases[name];
    } else if (current != nullptr && key == "period") {
      current->period = values.at(0);
    } else if (current != nullptr && key == "start") {
      current->start = Eigen::Map<const Vector>(values.data(), Eigen::Index(values.size()));
    } else if (current != nullptr && key == "multipliers") {
      for (std::size_t k = 0; k + 1 < values.size(); k += 2) {
        current->multipliers.emplace_back(values[k], values[k + 1]);
      }
    }
  }
  return cases;
}

double relativeError(double value, double truth) { return std::abs(value - truth) / truth; }

TEST(ModelCyclesTest, SetAInDarknessPeriodAgreesWithThePeakTimesAndConverges) {
  const Reference reference = references().at("free_a");
  ASSERT_GT(reference.period, 23);
  RunState state = stateOf("entrained_a", 0);
  // The seed: three days of darkness from the entrained state at lights-on; state 7 is then
  // still far below its level in darkness (it relaxes over hundreds of hours).
  const SeedRun seed = seedRun(state, initialStates("entrained_a"), 240, 204);
  RunContext context;
  double previous = 1;
  bvp::FreeCycle tight;
  for (const double tol : {1e-4, 1e-6, 1e-8}) {
    SCOPED_TRACE(::testing::Message() << "RelTol " << tol);
    bvp::FreeCycleOptions options;
    options.relTol = tol;
    options.absTol = 1e-3 * tol;
    bvp::FreeCycle cycle = freeCycleOfModel(state, context, seed.t, seed.y, 24, options);
    ASSERT_EQ(cycle.outcome, bvp::CycleOutcome::kFound) << cycle.message;
    const double error = relativeError(cycle.period, reference.period);
    std::printf("set A in darkness, RelTol %g: %zu points, period %.10f h, error %.2e\n", tol,
                cycle.t.size(), cycle.period, error);
    EXPECT_LT(error, previous);
    previous = error;
    if (tol == 1e-8) {
      EXPECT_LT(error, 1e-6);
      tight = std::move(cycle);
    }
  }
  // On the cycle state 7 holds its level in darkness.
  EXPECT_NEAR(tight.y(6, 0), reference.start[6], 1e-6 * reference.start[6]);

  // One multiplier belongs to the shift along the orbit: 1, within the cycle's accuracy.
  const ode::Floquet floquet =
      floquetOfModel(state, context, tight.t.front(), tight.period, tight.y.col(0), {});
  std::printf("multipliers:");
  for (const auto& mu : floquet.multipliers) std::printf(" %.8f", mu.real());
  std::printf("\n");
  EXPECT_LT(std::abs(floquet.multipliers[floquet.nearestOne] - 1.0), 1e-6);
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(std::abs(floquet.multipliers[Eigen::Index(k)] - reference.multipliers[k]), 0, 1e-5)
        << "multiplier " << k + 1;
  }
  // Its right eigenvector is the flow's direction at the start.
  Vector slope;
  Model model(state);
  equations(model, tight.t.front(), tight.y.col(0), slope);
  const Vector v = floquet.right.real();
  EXPECT_NEAR(std::abs(v.dot(slope)) / slope.norm(), 1, 1e-6);
}

TEST(ModelCyclesTest, ForcedCyclesFoundBySearchAreStableOrUnstableAsTheReferenceSays) {
  const std::map<std::string, Reference> cases = references();
  struct Case {
    const char* name;
    const char* set;
    double days;  // the cycle's period in days; the seed is the last days of a run of `run`
    double run;
  };
  for (const Case& c :
       {Case{"forced_a_24", "entrained_a", 1, 2}, Case{"forced_d_24", "perturbed_d", 1, 12},
        Case{"forced_d_48", "perturbed_d", 2, 12}}) {
    SCOPED_TRACE(c.name);
    const Reference& reference = cases.at(c.name);
    RunState state = stateOf(c.set, 12);
    RunContext context;
    const double period = 24 * c.days;

    // The multipliers from the reference's own start: the integration alone.
    const ode::Floquet exact = floquetOfModel(state, context, 0, period, reference.start, {});
    ASSERT_EQ(exact.multipliers.size(), 9);
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_LT(std::abs(exact.multipliers[Eigen::Index(k)] - reference.multipliers[k]), 1e-7)
          << "multiplier " << k + 1;
    }
    EXPECT_LT((exact.end - reference.start).cwiseAbs().maxCoeff(), 1e-7);

    // The cycle the forced search finds from a run's last period, at the default tolerance.
    const SeedRun seed = seedRun(state, initialStates(c.set), 24 * c.run, 24 * c.run - period);
    bvp::WarningRecord lastwarn;
    const LimitCycleOutcome found =
        findLimitCycle(state, context, {seed.t, seed.y}, &bvp::bvp4c, "1000", lastwarn);
    ASSERT_EQ(found.status, messages::kLimitCycleFound);
    const bvp::BvpSolution& cycle = *found.cycle;
    const ode::Floquet floquet = floquetOfModel(
        state, context, cycle.x.front(), cycle.x.back() - cycle.x.front(), cycle.y.col(0), {});
    const std::complex<double> dominant = floquet.multipliers[0];
    std::printf("%s: %zu mesh points, dominant multiplier %.6f (reference %.6f)\n", c.name,
                cycle.x.size(), dominant.real(), reference.multipliers[0].real());
    // The cycle is as accurate as the search's RelTol of 1e-3, and the multiplier with it.
    EXPECT_LT(std::abs(dominant - reference.multipliers[0]), 1e-2);
    const bool stable = std::abs(reference.multipliers[0]) < 1;
    EXPECT_EQ(std::abs(dominant) < 1, stable);
  }
  // Set D's 24 h cycle: one multiplier near -1.13; its 48 h pattern and set A's cycle stable.
  EXPECT_NEAR(cases.at("forced_d_24").multipliers[0].real(), -1.13, 0.01);
  EXPECT_LT(std::abs(cases.at("forced_d_48").multipliers[0]), 1);
  EXPECT_LT(std::abs(cases.at("forced_a_24").multipliers[0]), 1);
}

TEST(ModelCyclesTest, RefusesJobsWhoseInputsChangeAndSeedsOfOtherStates) {
  RunState forced = stateOf("entrained_a", 12, 48);
  const SeedRun seed = seedRun(forced, initialStates("entrained_a"), 30, 0);
  RunContext context;
  EXPECT_EQ(failureOf([&] { freeCycleOfModel(forced, context, seed.t, seed.y, 24, {}); }),
            "A free cycle needs the model's inputs constant in time, but they change at 12 h "
            "and later (the light schedule or a parameter window).");
  RunState dark = stateOf("entrained_a", 0);
  EXPECT_THROW(freeCycleOfModel(dark, context, seed.t, seed.y.topRows(7), 24, {}), Failure);
  EXPECT_THROW(floquetOfModel(dark, context, 0, 24, Vector::Ones(7), {}), Failure);
}

}  // namespace
}  // namespace zelquin
