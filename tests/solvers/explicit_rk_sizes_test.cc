// The explicit pairs take unrolled stage sums for nine components and loops for any other
// size. Three copies of a three-component system make nine components that must follow
// exactly the steps, and give exactly the bits, of the system alone: the error norm is a
// maximum over the copies, which are equal.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "problems/oscillator_riccati.h"
#include "solvers/ode_solver.h"

namespace zelquin::ode {
namespace {

// Three copies of the oscillator and Riccati equation side by side.
void tripled(double t, const Vector& y, Vector& dydt) {
  for (Eigen::Index copy = 0; copy < 3; ++copy) {
    Vector part = y.segment(3 * copy, 3);
    Vector slope(3);
    problems::OscillatorRiccati::rhs(t, part, slope);
    dydt.segment(3 * copy, 3) = slope;
  }
}

struct SizeCase {
  const char* name;
  OdeSolverFunction solve;
  double refine;  // Refine 4 also takes the continuous extension through both paths
};

TEST(ExplicitRkSizesTest, NineComponentsGiveTheBitsOfTheirThreeComponentCopies) {
  const SizeCase cases[] = {{"ode45", &ode45, 1}, {"ode45", &ode45, 4}, {"ode23", &ode23, 1}};
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", Refine " + std::to_string(int(c.refine)));
    OdeOptions options;
    options.relTol = 1e-7;
    options.absTol = 1e-10;
    options.refine = c.refine;
    options.breakpoints = {3.5};  // a restart as well
    Vector y0(3);
    y0 << 1, 0, 1;
    const OdeResult alone = c.solve(problems::OscillatorRiccati::rhs, 0, 10, y0, options);
    Vector y9(9);
    y9 << y0, y0, y0;
    const OdeResult copies = c.solve(tripled, 0, 10, y9, options);

    ASSERT_GT(alone.stats.steps, 20u);
    EXPECT_EQ(copies.stats.steps, alone.stats.steps);
    EXPECT_EQ(copies.stats.failedSteps, alone.stats.failedSteps);
    ASSERT_EQ(copies.t, alone.t);  // bit for bit
    ASSERT_EQ(copies.y.size(), 3 * alone.y.size());
    std::size_t mismatches = 0;
    for (std::size_t point = 0; point < alone.t.size(); ++point) {
      for (std::size_t copy = 0; copy < 3; ++copy) {
        for (std::size_t k = 0; k < 3; ++k) {
          if (copies.y[9 * point + 3 * copy + k] != alone.y[3 * point + k]) ++mismatches;
        }
      }
    }
    EXPECT_EQ(mismatches, 0u);
  }
}

}  // namespace
}  // namespace zelquin::ode
