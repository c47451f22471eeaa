// The forced search from rough seeds: runs from starts off the cycle (states 1 to 3 at 60 %
// and state 7 at 150 %, as hosts hand them over), searched over their first day or two.
// Every cycle found closes and follows an independent integration of the model, on few mesh
// points; a seed the search cannot settle ends the search without its mesh running away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/cycle_test_support.h"
#include "engine/limit_cycle_search.h"
#include "model/equations.h"
#include "platform/messages.h"
#include "solvers/bvp_solver.h"
#include "solvers/ode_solver.h"

namespace zelquin {
namespace {

using testing::initialStates;
using testing::SeedRun;
using testing::seedRun;
using testing::stateOf;

struct RoughSeed {
  const char* job;  // the parameter set's job in the fixtures
  int lightHours;   // of each day, from lights-on at every multiple of 24 h
  int days;         // the seed's range
  std::vector<std::pair<int, double>> factors;  // (state, factor) of the start
};

std::vector<double> startOf(const RoughSeed& seed) {
  std::vector<double> y = initialStates(seed.job);
  for (const auto& [k, factor] : seed.factors) y[std::size_t(k - 1)] *= factor;
  return y;
}

// The model's state at t1 from y at t0, by ode45 at RelTol 1e-10, AbsTol 1e-12, stepping
// onto every light switch between.
Vector advance(RunState& state, const Vector& y, double t0, double t1) {
  ode::OdeOptions options;
  options.relTol = 1e-10;
  options.absTol = 1e-12;
  options.keepPoints = false;
  for (std::uint64_t r = 1; r < state.LD_DEF.rows(); ++r) {
    options.breakpoints.push_back(state.LD_DEF.at(r, 0));
  }
  Model model(state);
  const ode::RightHandSide f = [&model](double t, const Vector& u, Vector& dudt) {
    equations(model, t, u, dudt);
  };
  return ode::ode45(f, t0, t1, y, options).lastRow();
}

const std::vector<std::pair<int, double>> kOffCycle = {{1, 0.6}, {2, 0.6}, {3, 0.6}, {7, 1.5}};

TEST(RoughSeedSearchTest, CyclesFoundCloseAndFollowTheModelOnFewPoints) {
  const RoughSeed seeds[] = {
      {"entrained_a", 12, 1, kOffCycle},
      {"entrained_a", 16, 2, kOffCycle},
      {"perturbed_d", 12, 1, kOffCycle},  // the unstable 24 h cycle
      {"perturbed_d", 16, 2, kOffCycle},
  };
  for (const RoughSeed& rough : seeds) {
    SCOPED_TRACE(::testing::Message() << rough.job << ", " << rough.lightHours << " h light, "
                                      << rough.days << " day(s)");
    RunState state = stateOf(rough.job, rough.lightHours);
    const double range = 24.0 * rough.days;
    const SeedRun seed = seedRun(state, startOf(rough), range, 0);
    // Far off a cycle: the seed's end is not near its start.
    EXPECT_GT((seed.y.col(0) - seed.y.col(seed.y.cols() - 1)).cwiseAbs().maxCoeff(), 0.1);
    bvp::WarningRecord lastwarn;
    RunContext context;
    const LimitCycleOutcome found =
        findLimitCycle(state, context, {seed.t, seed.y}, &bvp::bvp4c, "100000", lastwarn);
    ASSERT_EQ(found.status, messages::kLimitCycleFound) << lastwarn.message;
    const bvp::BvpSolution& cycle = *found.cycle;
    EXPECT_EQ(cycle.x.front(), 0);
    EXPECT_EQ(cycle.x.back(), range);
    EXPECT_LE(cycle.x.size(), std::size_t(400 * rough.days));
    EXPECT_LT((cycle.y.col(0) - cycle.y.col(cycle.y.cols() - 1)).cwiseAbs().maxCoeff(), 1e-9);

    // An independent integration from the cycle's first state (ode45 at RelTol 1e-10, from
    // node to node; the cycle's nodes are fourth-order values of the collocation) follows
    // it at its nodes to within the search's RelTol of 1e-3 of each state's largest
    // magnitude.
    const Vector scale = cycle.y.cwiseAbs().rowwise().maxCoeff();
    Vector expected = cycle.y.col(0);
    double worst = 0;
    for (std::size_t k = 1; k < cycle.x.size(); ++k) {
      expected = advance(state, expected, cycle.x[k - 1], cycle.x[k]);
      for (Eigen::Index c = 0; c < 9; ++c) {
        if (scale[c] > 0) {
          worst = std::max(worst, std::abs(cycle.y(c, Eigen::Index(k)) - expected[c]) / scale[c]);
        }
      }
    }
    std::printf(
        "%s, %d h light, %d day(s): %zu mesh points, %zu Newton iterations, "
        "deviation %.2e\n",
        rough.job, rough.lightHours, rough.days, cycle.x.size(), cycle.stats.newtonIterations,
        worst);
    EXPECT_LT(worst, 1e-3);
  }
}

TEST(RoughSeedSearchTest, ASeedThatDoesNotSettleEndsTheSearchBeforeItsMeshRunsAway) {
  // Set D under 16 h light, two days from a start with state 7 at three times its value:
  // Newton's iteration does not settle from this seed, on its mesh or on finer ones. With
  // NMax far above anything the cycle needs, the meshes made from the unsettled iterates
  // only halve intervals, and a few of them in a row end the search: its storage, which
  // follows the meshes, stays within eight times the seed's.
  RunState state = stateOf("perturbed_d", 16);
  const SeedRun seed = seedRun(state, startOf({"perturbed_d", 16, 2, {{7, 3.0}}}), 48, 0);
  std::size_t first = 0, total = 0;
  const LimitCycleSolver counting =
      [&](const ode::RightHandSide& f, const bvp::BoundaryConditions& bc,
          const bvp::BvpGuess& solinit, const bvp::BvpOptions& options,
          bvp::WarningRecord& warnings) {
        bvp::BvpOptions counted = options;
        counted.beforeGrowth = [&](std::size_t bytes) {
          if (first == 0) first = bytes;
          total += bytes;
          options.beforeGrowth(bytes);
        };
        return bvp::bvp4c(f, bc, solinit, counted, warnings);
      };
  bvp::WarningRecord lastwarn;
  RunContext context;
  const LimitCycleOutcome outcome =
      findLimitCycle(state, context, {seed.t, seed.y}, counting, "100000", lastwarn);
  EXPECT_NE(outcome.status, messages::kLimitCycleFound);
  ASSERT_GT(first, 0U);  // the seed's mesh
  EXPECT_LE(total, 8 * first);
}

}  // namespace
}  // namespace zelquin
