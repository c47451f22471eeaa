// The jump times handed to each span: an integrator given only those integrates exactly as
// when given all of them, also with jumps in clusters at and around the span's ends.
#include "engine/span_jumps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "solvers/jumps.h"
#include "solvers/ode_solver.h"

namespace zelquin {
namespace {

// dy/dt = the number of jumps at or below t, in each of two components (the second
// scaled), so that every jump the integrator misses or misplaces shows in the solution.
ode::OdeResult integrate(const std::vector<double>& all, const std::vector<double>& given,
                         double t0, double tf) {
  const ode::RightHandSide f = [&all](double t, const Vector& y, Vector& dydt) {
    const auto passed = std::upper_bound(all.begin(), all.end(), t) - all.begin();
    dydt.resize(2);
    dydt(0) = double(passed);
    dydt(1) = 0.5 * double(passed) - 0.1 * y(1);
  };
  ode::OdeOptions options;
  options.relTol = 1e-8;
  options.absTol = 1e-10;
  options.breakpoints = given;
  return ode::ode45(f, t0, tf, Vector::Ones(2), options);
}

TEST(SpanJumpsTest, ASpanIntegratesWithItsJumpsAsWithAllOfThem) {
  const double h10 = ode::minimumStep(10);
  const double h20 = ode::minimumStep(20);
  std::vector<double> times = {-5, 0, 3, 9.5, 10, 12.25, 15, 19.75, 20, 20.5, 31};
  // Clusters closer than the smallest step: straddling 10, just below and above 20, and a
  // long chain running up to 20 from far below (its gaps are half a smallest step).
  for (const double d : {-0.5, 0.25, 0.75}) times.push_back(10 + d * h10);
  for (const double d : {-3.0, -2.5, 2.0, 2.5}) times.push_back(20 + d * h20);
  for (int k = 1; k <= 5000; ++k) times.push_back(20 - 0.5 * double(k) * h20);
  times.push_back(std::numeric_limits<double>::infinity());
  times.push_back(std::numeric_limits<double>::quiet_NaN());
  const std::vector<double> all = sortedJumps(times);
  ASSERT_EQ(all.size(), times.size() - 2);
  ASSERT_TRUE(std::is_sorted(all.begin(), all.end()));

  const struct {
    double t0, tf;
  } spans[] = {{0, 10},  {10, 20},  {20, 10}, {10 + 0.25 * h10, 20}, {9.5, 19.75},
               {20, 40}, {-10, -6}, {12, 13}, {20 - 2 * h20, 30}};
  for (const auto& span : spans) {
    SCOPED_TRACE(std::to_string(span.t0) + " to " + std::to_string(span.tf));
    const std::vector<double> given = jumpsOfSpan(all, span.t0, span.tf);
    const ode::OdeResult expected = integrate(all, all, span.t0, span.tf);
    const ode::OdeResult got = integrate(all, given, span.t0, span.tf);
    EXPECT_EQ(got.t, expected.t);
    EXPECT_EQ(got.y, expected.y);
  }
  // Far ones are left out.
  EXPECT_EQ(jumpsOfSpan(all, -10, -6), std::vector<double>{});
  EXPECT_EQ(jumpsOfSpan(all, 12, 13), std::vector<double>{12.25});
  EXPECT_EQ(jumpsOfSpan(all, 13, 12), std::vector<double>{12.25});
  EXPECT_EQ(jumpsOfSpan(all, 20.5, 40), (std::vector<double>{20.5, 31}));
}

}  // namespace
}  // namespace zelquin
