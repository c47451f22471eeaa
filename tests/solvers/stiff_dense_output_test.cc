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

// TR-BDF2 on the same problem, where its stiff accuracy keeps the step ends within about
// RelTol of cos t on steps as long as MaxStep = 0.2 allows: a Refine point lies on the cubic
// through y_{n-1}, y_n, y_gamma and y_{n+1}, so it may be off by the cubic's own error for
// cos t, |w(tau)| / 24 with w(tau) = (tau - t_{n-1}) (tau - t_n) (tau - t_gamma)
// (tau - t_{n+1}) and |cos''''| <= 1, plus the nodes' errors carried through it (twice the
// worst step end covers both). The Hermite interpolant through the stage slopes z, whose
// errors are the stiff component's deviations times h |lambda|, was ten times further off
// (5e-5, against a bound of 7e-6).
TEST(StiffDenseOutputTest, Ode23tbRefinePointsStayWithinTheCubicsError) {
  const problems::ProtheroRobinson problem{-1e5};
  const double offset = 1e-3;
  const auto exact = [&](double t) { return std::cos(t) + offset * std::exp(problem.lambda * t); };
  OdeOptions options;
  options.relTol = 1e-6;
  options.absTol = 1e-9;
  options.refine = 4;
  options.maxStep = 0.2;
  options.jacobian = [&problem](double t, const Vector& y, Matrix& J) {
    problem.jacobian(t, y, J);
  };
  const OdeResult r =
      ode23tb([&problem](double t, const Vector& y, Vector& dydt) { problem.rhs(t, y, dydt); }, 0,
              10, Vector::Constant(1, 1 + offset), options);
  double ends = 0;
  for (std::size_t k = 4; k < r.rows(); k += 4) {
    ends = std::max(ends, std::abs(r.row(k)[0] - exact(r.t[k])));
  }
  EXPECT_LT(ends, 10 * *options.relTol);
  const double gamma = 2 - std::sqrt(2.0);
  double worstShare = 0;
  // From the second step on (the first has no y_{n-1}; it is short, within the transient).
  for (std::size_t k = 5; k < r.rows(); ++k) {
    if (k % 4 == 0) continue;
    const std::size_t end = k + 4 - k % 4;
    const double tb = r.t[end - 8], tn = r.t[end - 4], t1 = r.t[end];
    const double tg = tn + gamma * (t1 - tn);
    const double tau = r.t[k];
    const double bound =
        2 * ends + std::abs((tau - tb) * (tau - tn) * (tau - tg) * (tau - t1)) / 24;
    const double error = std::abs(r.row(k)[0] - exact(tau));
    worstShare = std::max(worstShare, error / bound);
    EXPECT_LT(error, bound) << "t = " << tau;
    if (error >= bound) break;
  }
  RecordProperty("worst Refine error / bound", testing::scientific(worstShare));
}

}  // namespace
}  // namespace zelquin::ode
