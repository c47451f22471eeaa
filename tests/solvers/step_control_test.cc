// The one-step controller fed error values, the step bounds (clamp, minimum, landing on the
// target), the initial step guess and the error norm, each on its own.
#include "solvers/step_control.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "solvers/error_norm.h"
#include "solvers/initial_step.h"
#include "solvers/integrator_driver.h"

namespace zelquin::ode {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The first number is the exponent applied to err/tol, the second the smallest factor a first
// rejection may apply: the cases below with an error of 1e12 tolerances expect 0.1 and 0.5.
constexpr StepControlParameters kDormandPrince{1.0 / 5, 0.1};
constexpr StepControlParameters kBogackiShampine{1.0 / 3, 0.5};

// One event of a step's attempt sequence and the |h| the controller must propose.
struct Event {
  bool accepted;
  // The size of the step just tried. The table sets it for each event, so it need not equal the
  // previous event's expected value.
  double absh;
  double errOverTol;  // err / RelTol
  double expected;
};

// A sequence for one controller: the order of the events matters, because a rejection changes what
// the following calls may propose.
struct ControllerCase {
  const char* what;
  StepControlParameters parameters;
  std::vector<Event> events;
};

// RelTol 1e-4 throughout; err = ratio * RelTol. Powers of 2 and 32 keep the roots exact:
// (1/32)^(1/5) = 1/2, 1.728^(1/3) = 1.2.
const ControllerCase kControllerCases[] = {
    {"acceptance at the tolerance shrinks by the safety 1.25",
     kDormandPrince,
     {{true, 1, 1, 1 / 1.25}}},
    {"acceptance well inside grows by 1/(1.25 (err/tol)^(1/5))",
     kDormandPrince,
     {{true, 1, 1.0 / 32, 2 / 1.25}}},
    {"a tiny error grows by at most 5", kDormandPrince, {{true, 1, 1e-12, 5}}},
    {"a zero error grows by 5", kDormandPrince, {{true, 2, 0, 10}}},
    {"first rejection: 0.8 (tol/err)^(1/5)", kDormandPrince, {{false, 1, 32, 0.4}}},
    {"first rejection floor 0.1 (ode45)", kDormandPrince, {{false, 1, 1e12, 0.1}}},
    {"a non-finite error takes the floor", kDormandPrince, {{false, 1, kInf, 0.1}}},
    {"first rejection floor 0.5 (ode23)", kBogackiShampine, {{false, 1, 1e12, 0.5}}},
    {"first rejection ode23: 0.8 (tol/err)^(1/3)",
     kBogackiShampine,
     {{false, 1, 1.0 / 0.125 * 8, 0.5}}},
    {"later rejections halve, whatever the error",
     kDormandPrince,
     {{false, 1, 32, 0.4}, {false, 0.4, 1.0001, 0.2}, {false, 0.2, 1e12, 0.1}}},
    {"no growth after a rejection", kDormandPrince, {{false, 1, 32, 0.4}, {true, 0.4, 1e-12, 0.4}}},
    {"no shrink either: the accepted size is kept",
     kBogackiShampine,
     {{false, 1, 2, 0.8 * std::pow(0.5, 1.0 / 3)}, {true, 0.5, 1, 0.5}}},
    {"the memory of rejections ends with the step",
     kDormandPrince,
     {{false, 1, 32, 0.4},
      {true, 0.4, 1, 0.4},
      {false, 0.4, 32, 0.16},
      {true, 0.16, 1e-9, 0.16},
      {true, 0.16, 1e-9, 0.8}}},
};

TEST(StepControllerTest, ProposesTheNextStepFromEachError) {
  const double relTol = 1e-4;
  for (const ControllerCase& c : kControllerCases) {
    SCOPED_TRACE(c.what);
    // A new controller for each case, so that a rejection remembered from one case cannot hold
    // back growth in the next.
    StepController controller(c.parameters);
    for (const Event& event : c.events) {
      const double err = event.errOverTol * relTol;
      const double next = event.accepted ? controller.accepted(event.absh, err, relTol)
                                         : controller.rejected(event.absh, err, relTol, 1e-15);
      // The bound is relative, leaving room only for rounding in the power and the products.
      EXPECT_NEAR(next, event.expected, 1e-14 * event.expected);
    }
  }
}

// After a jump: the step planned before the cut to the jump when only the growth limit held
// the proposal back and the planned step is longer; otherwise the proposal.
TEST(StepControllerTest, AfterAJumpGoesOnWithThePlannedStepWhenOnlyTheGrowthLimitHeld) {
  const double relTol = 1e-4;
  struct Case {
    const char* what;
    std::vector<Event> events;  // the landing step's attempts
    double cutFrom;
    bool planned;  // the planned step, not the proposal
  };
  const Case cases[] = {
      {"held by the growth limit, cut", {{true, 0.01, 1e-12, 0.05}}, 2, true},
      {"held by the growth limit, not cut", {{true, 0.01, 1e-12, 0.05}}, 0, false},
      {"held, but planned shorter than proposed", {{true, 0.01, 1e-12, 0.05}}, 0.03, false},
      {"an error that asks for less than the limit", {{true, 0.01, 1.0 / 32, 0.016}}, 2, false},
      {"accepted after a rejection", {{false, 1, 32, 0.4}, {true, 0.4, 1e-12, 0.4}}, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StepController controller(kDormandPrince);
    double proposed = 0;
    for (const Event& event : c.events) {
      const double err = event.errOverTol * relTol;
      proposed = event.accepted ? controller.accepted(event.absh, err, relTol)
                                : controller.rejected(event.absh, err, relTol, 1e-15);
      EXPECT_NEAR(proposed, event.expected, 1e-14 * event.expected);
    }
    EXPECT_EQ(controller.afterJump(proposed, c.cutFrom), c.planned ? c.cutFrom : proposed);
  }
}

TEST(StepControllerTest, NeverProposesLessThanTheMinimumStep) {
  StepController controller(kDormandPrince);
  // A first rejection with an infinite error would take the floor 0.1 and give 1e-11, so the
  // minimum 3e-11 wins.
  EXPECT_EQ(controller.rejected(1e-10, kInf, 1e-3, 3e-11), 3e-11);
  // Already at the minimum, a second rejection would halve to 1.5e-11; the same size comes back
  // instead.
  EXPECT_EQ(controller.rejected(3e-11, kInf, 1e-3, 3e-11), 3e-11);
}

TEST(MinimumStepTest, IsSixteenUnitsInTheLastPlace) {
  EXPECT_EQ(minimumStep(1), 16 * std::ldexp(1.0, -52));
  EXPECT_EQ(minimumStep(-1), minimumStep(1));
  // 12.5 lies in [8, 16), where neighbouring doubles are 2^(3-52) = 2^-49 apart.
  EXPECT_EQ(minimumStep(12.5), 16 * std::ldexp(1.0, -49));
  EXPECT_EQ(minimumStep(std::nextafter(2.0, 0.0)), minimumStep(1));  // ulp of [1, 2)
  // At t = 0 a spacing proportional to |t| would vanish, and a zero minimum would let a step make
  // no progress.
  EXPECT_GT(minimumStep(0), 0);
}

struct PlanCase {
  const char* what;
  // All four are magnitudes; the direction of integration plays no part here.
  double absh, hmin, hmax, remaining;
  PlannedStep expected;
};

const PlanCase kPlanCases[] = {
    {"inside the bounds, far from the target", 0.3, 1e-15, 1, 10, {0.3, false}},
    {"clamped to hmax", 7, 1e-15, 1, 10, {1, false}},
    {"raised to hmin", 1e-20, 1e-15, 1, 10, {1e-15, false}},
    {"within 10 % of the target: lands", 0.95, 1e-15, 2, 1.04, {1.04, true}},
    {"exactly 10 % short: lands", 1.0, 1e-15, 2, 1.1, {1.1, true}},
    {"more than 10 % short: no landing", 0.5, 1e-15, 1, 0.56, {0.5, false}},
    {"beyond the target: shortened", 3, 1e-15, 5, 2, {2, true}},
    {"a sliver beyond hmax is split in two, never over MaxStep", 1, 1e-15, 1, 1.05, {0.525, false}},
    {"round-off beyond hmax still lands", 1, 1e-15, 1, 1 + 1e-16, {1 + 1e-16, true}},
    {"a target nearer than hmin is reached in one step", 1e-3, 1e-15, 1, 1e-16, {1e-16, true}},
};

TEST(PlanStepTest, ClampsAndLandsOnTheTarget) {
  for (const PlanCase& c : kPlanCases) {
    SCOPED_TRACE(c.what);
    const PlannedStep plan = planStep(c.absh, c.hmin, c.hmax, c.remaining);
    EXPECT_EQ(plan.lands, c.expected.lands);
    EXPECT_DOUBLE_EQ(plan.absh, c.expected.absh);
  }
}

TEST(InitialStepTest, MovesTheSolutionByAboutTheToleranceRoot) {
  Vector y0(2), f0(2);
  y0 << 1, 0;
  // Weights max(|y0|, threshold) = (1, 0.5): ||f0|| = max(2/1, 1/0.5) = 2.
  f0 << 2, 1;
  const double relTol = 1.0 / 32;  // 0.8 relTol^(1/5) = 0.4: rh = 2 / 0.4 = 5
  // The slope decides here: 1/rh = 0.2 is below hmax = 1.
  EXPECT_DOUBLE_EQ(initialStepGuess(y0, f0, relTol, 0.5, 1.0 / 5, 1, 1e-15), 0.2);
  // The slope does not limit a step shorter than hmax.
  EXPECT_EQ(initialStepGuess(y0, f0, relTol, 0.5, 1.0 / 5, 0.1, 1e-15), 0.1);
  // A zero slope sets no limit (rh = 0), so the guess is hmax itself, not the result of a division
  // by zero.
  EXPECT_EQ(initialStepGuess(y0, Vector::Zero(2), relTol, 0.5, 1.0 / 5, 3, 1e-15), 3);
  // Never below hmin.
  EXPECT_EQ(initialStepGuess(y0, 1e30 * f0, relTol, 0.5, 1.0 / 5, 1, 1e-15), 1e-15);
}

TEST(ErrorNormTest, WeighsByTheLargerStateOrTheThreshold) {
  Vector e(3), yOld(3), yNew(3);
  // Equal errors, so the weights alone decide which component is largest.
  e << 1e-3, 1e-3, 1e-3;
  yOld << 2, -0.1, 0;
  yNew << 1, -4, 0;
  // Weights (2, 4, 0.5): the third component, absolute, decides.
  EXPECT_DOUBLE_EQ(weightedMaxNorm(e, yOld, yNew, 0.5), 2e-3);
  // Without yNew the weights are (2, 0.5, 0.5): the second component falls back to the threshold,
  // yet the maximum is still 1e-3 / 0.5.
  EXPECT_DOUBLE_EQ(weightedMaxNorm(e, yOld, 0.5), 2e-3);
  // With the third error gone the ratios are 1e-3/2 and 1e-3/4, so the first component decides.
  e[2] = 0;
  EXPECT_DOUBLE_EQ(weightedMaxNorm(e, yOld, yNew, 0.5), 1e-3 / 2);
}

// Three entries, and nine (the model's states, which take a vectorised path of their own).
TEST(ErrorNormTest, NonFiniteEntriesGiveInfinity) {
  for (const Eigen::Index n : {3, 9}) {
    Vector ok = Vector::Ones(n);
    for (const double bad : {kNaN, kInf, -kInf}) {
      for (Eigen::Index i = 0; i < n; ++i) {
        Vector v = ok;
        v[i] = bad;
        EXPECT_EQ(weightedMaxNorm(v, ok, ok, 1), kInf);
        EXPECT_EQ(weightedMaxNorm(ok, v, ok, 1), kInf);
        EXPECT_EQ(weightedMaxNorm(ok, ok, v, 1), kInf);
        EXPECT_EQ(firstNonFinite(v), i);
      }
    }
    EXPECT_EQ(firstNonFinite(ok), -1);
  }
}

// The vectorised norm of nine entries is the general one bit for bit: the same vectors with
// a tenth entry of no error (which adds a ratio of 0) take the general loop. Magnitudes from
// the smallest normal to near the largest, zeros of both signs, ratios that overflow.
TEST(ErrorNormTest, NineEntriesGiveTheGeneralNormBitForBit) {
  std::uint64_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(seed >> 11) / 9007199254740992.0;  // [0, 1)
  };
  const auto value = [&] {
    const double u = next();
    if (u < 0.1) return u < 0.05 ? 0.0 : -0.0;
    return (next() < 0.5 ? -1 : 1) * std::pow(10.0, 600 * next() - 300);
  };
  for (int trial = 0; trial < 2000; ++trial) {
    Vector e(9), a(9), b(9);
    for (Eigen::Index i = 0; i < 9; ++i) {
      e[i] = value();
      a[i] = value();
      b[i] = value();
    }
    const double threshold = std::pow(10.0, 40 * next() - 20);
    Vector e10 = Vector::Zero(10), a10 = Vector::Zero(10), b10 = Vector::Zero(10);
    e10.head(9) = e;
    a10.head(9) = a;
    b10.head(9) = b;
    const double general = weightedMaxNorm(e10, a10, b10, threshold);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(weightedMaxNorm(e, a, b, threshold)),
              std::bit_cast<std::uint64_t>(general))
        << "trial " << trial;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(weightedMaxNorm(e, a, threshold)),
              std::bit_cast<std::uint64_t>(weightedMaxNorm(e10, a10, threshold)))
        << "trial " << trial;
  }
}

}  // namespace
}  // namespace zelquin::ode
