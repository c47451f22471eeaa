// The points that Refine adds between the step ends of the stiff integrators, on a stiff
// component that the methods keep near its smooth solution but not on it: they must be as
// close to the solution as the step ends are, not further off by the stiffness.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "problems/prothero_robinson.h"
#include "solvers/ode_solver.h"
#include "solvers/ode_test_support.h"

namespace zelquin::ode {
namespace {

struct StiffIntegrator {
  const char* name;
  OdeSolverFunction solve;
};

// Prothero-Robinson with lambda = -1e5 from cos(0) + 1e-3: y = cos t + 1e-3 exp(lambda t).
// At RelTol 1e-4 the steps grow to about 0.05 (h |lambda| ~ 5e3), and each solution sits
// off cos t by up to about the tolerance, a deviation that the trapezoidal rule does not
// damp. A point between two step ends built from the slopes f(y_n) = lambda (y_n - cos t_n)
// - sin t_n carries that deviation times h |lambda|; one built from the solutions carries
// it once. So over the whole run the worst Refine point may be a few times the worst step
// end, never orders of magnitude beyond it (before the fix ode23t's were 1e3 times worse).
TEST(StiffDenseOutputTest, RefinePointsAreAsCloseAsTheStepEnds) {
  const StiffIntegrator integrators[] = {
      {"ode23t", &ode23t}, {"ode23s", &ode23s}, {"ode15s", &ode15s}};
  const problems::ProtheroRobinson problem{-1e5};
  const double offset = 1e-3;
  const auto exact = [&](double t) { return std::cos(t) + offset * std::exp(problem.lambda * t); };
  for (const StiffIntegrator& integrator : integrators) {
    SCOPED_TRACE(integrator.name);
    OdeOptions options;
    options.relTol = 1e-4;
    options.absTol = 1e-7;
    options.refine = 4;
    options.jacobian = [&problem](double t, const Vector& y, Matrix& J) {
      problem.jacobian(t, y, J);
    };
    const OdeResult r = integrator.solve(
        [&problem](double t, const Vector& y, Vector& dydt) { problem.rhs(t, y, dydt); }, 0, 10,
        Vector::Constant(1, 1 + offset), options);
    double ends = 0, refined = 0;
    for (std::size_t k = 1; k < r.rows(); ++k) {
      const double error = std::abs(r.row(k)[0] - exact(r.t[k]));
      double& worst = k % 4 == 0 ? ends : refined;
      worst = std::max(worst, error);
    }
    RecordProperty(std::string(integrator.name) + " worst end, Refine point",
                   testing::scientific(ends) + ", " + testing::scientific(refined));
    EXPECT_LT(ends, 10 * *options.relTol);
    EXPECT_LT(refined, 4 * ends + 1e-6) << "worst end " << ends;
  }
}

}  // namespace
}  // namespace zelquin::ode
