// ode113's rules for the order and the step, one case per rule and threshold.
#include "solvers/adams_order_control.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zelquin::ode {
namespace {

// Halving and quartering these doubles is exact, so 0.5 * kTol equals 2e-6 / 4 to the last bit and
// the cases written for equality test a true tie.
constexpr double kTol = 1e-6;  // so 0.5 RelTol = 5e-7

TEST(AdamsOrderControlTest, LowerOrdersAreFavouredOnlyWhenTheyDoAsWell) {
  struct Case {
    const char* name;
    // The order, then the estimates at that order and at one and two below it. A slot for an order
    // below 1 holds 0, which would win if it were compared, so those rows also check that it is
    // ignored.
    AdamsEstimates e;
    int knew;
  };
  // At order 2 the bound is half of erk, inclusive: 0.5e-3 lowers the order, 0.51e-3 does not. At
  // order 5 both lower estimates must be at most erk, and equality counts.
  const Case cases[] = {
      {"order 1 stays", {1, 1e-3, 0, 0}, 1},
      {"order 2, k-1 clearly better", {2, 1e-3, 0.5e-3, 0}, 1},
      {"order 2, k-1 not clearly better", {2, 1e-3, 0.51e-3, 0}, 2},
      {"order 5, both lower at most as large", {5, 1e-3, 1e-3, 0.9e-3}, 4},
      {"order 5, k-2 larger", {5, 1e-3, 0.5e-3, 1.1e-3}, 5},
      {"order 5, k-1 larger", {5, 1e-3, 1.1e-3, 0.5e-3}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(orderAfterEstimates(c.e), c.knew);
  }
}

TEST(AdamsOrderControlTest, RetriesHalveFallToOrderOneAtTheThirdAndFollowTheEstimateFromTheFourth) {
  const AdamsEstimates e{6, 1e-3, 2e-3, 3e-3};
  struct Case {
    int failures;
    double erk;
    int k;
    double factor;
  };
  // The two rules meet at the threshold: erk = 2e-6 gives sqrt(5e-7 / 2e-6) = 0.5, and 2.1e-6
  // gives about 0.488, so following the estimate only cuts deeper than half.
  const Case cases[] = {
      {1, 1e-3, 6, 0.5},
      {2, 1e-3, 6, 0.5},
      {3, 1e-3, 1, 0.5},
      {4, 1e-3, 1, std::sqrt(5e-7 / 1e-3)},  // 0.5 RelTol < erk / 4: by the estimate
      {4, 2.1e-6, 1, std::sqrt(5e-7 / 2.1e-6)},
      {4, 2e-6, 1, 0.5},  // 0.5 RelTol = erk / 4: halve
      {4, 1.9e-6, 1, 0.5},
      {5, 1e-9, 1, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "failure " << c.failures << ", erk " << c.erk);
    AdamsEstimates estimates = e;
    estimates.erk = c.erk;
    const AdamsRetry retry = retryAfterRejection(estimates, 6, c.failures, kTol);
    EXPECT_EQ(retry.k, c.k);
    EXPECT_DOUBLE_EQ(retry.factor, c.factor);
  }
  // The order passed differs from the 6 inside e, which shows that an early retry takes the passed
  // one.
  EXPECT_EQ(retryAfterRejection(e, 5, 1, kTol).k, 5) << "the order the estimates favour";
}

TEST(AdamsOrderControlTest, AfterASuccessTheOrderAndStepFollowTheEstimates) {
  struct Case {
    const char* name;
    AdamsEstimates e;
    int knew;
    // At order 5 with ns = 5 even a tempting 1e-12 must not raise the order; with ns = 6 this
    // estimate decides.
    double erkp1;
    int ns;
    bool phase1;
    int k;
    // This follows the estimate of the order chosen: rising from 1 to 2, 0.49e-7 is under 5e-7 / 8
    // = 6.25e-8 and doubles, where the old 1e-7 would only keep the step. Start-up doubles even at
    // erk = 1e-3.
    double factor;
    bool stillPhase1;
  };
  // With 0.5 RelTol = 5e-7: doubling needs erk <= 5e-7 / 2^(k+1), keeping erk <= 5e-7.
  const Case cases[] = {
      {"start-up: one order up, double", {3, 1e-3, 1e-4, 1e-4}, 3, 0, 3, true, 4, 2, true},
      {"start-up ends when a lower order is favoured",
       {3, 1e-9, 1e-10, 1e-10},
       2,
       0,
       3,
       true,
       2,
       2,
       false},
      {"start-up ends at the top order", {12, 1e-9, 1e-8, 1e-8}, 12, 0, 3, true, 12, 1, false},
      {"lower, with the lower estimate", {5, 1e-3, 1e-9, 1e-9}, 4, 0, 9, false, 4, 2, false},
      {"too few equal steps to judge k+1", {5, 1e-9, 1e-8, 1e-8}, 5, 1e-12, 5, false, 5, 2, false},
      {"raise when k+1 does better", {5, 1e-7, 1e-6, 1e-6}, 5, 1e-8, 6, false, 6, 1, false},
      {"keep when k+1 does worse", {5, 1e-7, 1e-6, 1e-6}, 5, 2e-7, 6, false, 5, 1, false},
      {"lower when k-1 beats both", {5, 1e-7, 0.9e-7, 1e-6}, 5, 2e-7, 6, false, 4, 1, false},
      {"no raise at the top order", {12, 1e-7, 1e-6, 1e-6}, 12, 1e-9, 13, false, 12, 1, false},
      {"order 1 rises only if k+1 is clearly better",
       {1, 1e-7, 0, 0},
       1,
       0.49e-7,
       2,
       false,
       2,
       2,
       false},
      {"order 1 stays otherwise", {1, 1e-7, 0, 0}, 1, 0.51e-7, 2, false, 1, 2, false},
      // Step factors at order 5 (kept): double, keep, shrink by (5e-7 / erk)^(1/6) within
      // [0.5, 0.9].
      {"double", {5, 7.8e-9, 1, 1}, 5, 1, 1, false, 5, 2, false},
      {"keep", {5, 5e-7, 1, 1}, 5, 1, 1, false, 5, 1, false},
      {"shrink", {5, 2e-6, 1, 1}, 5, 1, 1, false, 5, std::pow(0.25, 1.0 / 6), false},
      {"shrink at most to 0.9", {5, 6e-7, 1, 1}, 5, 1, 1, false, 5, 0.9, false},
      {"shrink at least to 0.5", {5, 1e-3, 1, 1}, 5, 1, 1, false, 5, 0.5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AdamsNext next = nextAfterSuccess(c.e, c.knew, c.erkp1, c.ns, c.phase1, 12, kTol);
    EXPECT_EQ(next.k, c.k);
    EXPECT_DOUBLE_EQ(next.factor, c.factor);
    EXPECT_EQ(next.phase1, c.stillPhase1);
  }
}

}  // namespace
}  // namespace zelquin::ode
