// The phase response of a free cycle against one known in closed form: a Hopf oscillator
// whose angular speed depends on the radius, so that its isochrons are logarithmic spirals
// and the response has a radial part as well as the tangential one.
#include "solvers/phase_response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

#include "platform/failure.h"

namespace zelquin::ode {
namespace {

// r' = lambda r (1 - r^2), theta' = omega + beta (r^2 - 1), in the plane. The asymptotic
// phase (in time) is (theta + (beta / lambda) ln r) / omega: it grows at 1 everywhere. So on
// the unit circle at the angle theta its gradient is
//   z = ((-sin theta, cos theta) + (beta / lambda) (cos theta, sin theta)) / omega.
struct TwistedHopf {
  double lambda = 0.8;
  double omega = 2 * std::numbers::pi / 24;
  double beta = 0.3;

  RightHandSide f() const {
    return [*this](double, const Vector& y, Vector& dydt) {
      const double r2 = y[0] * y[0] + y[1] * y[1];
      const double turn = omega + beta * (r2 - 1);
      dydt.resize(2);
      dydt << lambda * y[0] * (1 - r2) - y[1] * turn, lambda * y[1] * (1 - r2) + y[0] * turn;
    };
  }
  JacobianFunction jacobian() const {
    return [*this](double, const Vector& y, Matrix& J) {
      const double x = y[0];
      const double v = y[1];
      const double r2 = x * x + v * v;
      const double turn = omega + beta * (r2 - 1);
      J.resize(2, 2);
      J << lambda * (1 - r2) - 2 * lambda * x * x - 2 * beta * x * v,
          -2 * lambda * x * v - turn - 2 * beta * v * v,
          -2 * lambda * x * v + turn + 2 * beta * x * x,
          lambda * (1 - r2) - 2 * lambda * v * v + 2 * beta * x * v;
    };
  }
  Vector exact(double theta) const {
    Vector z(2);
    const double k = beta / lambda;
    z << (-std::sin(theta) + k * std::cos(theta)) / omega,
        (std::cos(theta) + k * std::sin(theta)) / omega;
    return z;
  }
};

// The largest error of z over the cycle's points, relative to |z|'s largest value.
double largestError(const TwistedHopf& hopf, const PhaseResponse& r) {
  double error = 0;
  for (Eigen::Index k = 0; k < r.z.cols(); ++k) {
    const double theta = std::atan2(r.y(1, k), r.y(0, k));
    error = std::max(error, (r.z.col(k) - hopf.exact(theta)).norm());
  }
  return error * hopf.omega / std::hypot(1.0, hopf.beta / hopf.lambda);
}

// From a point on the cycle at an angle of 1, over one period (24): the response at every
// point is the closed form's to a few times RelTol, z . f is 1 there, the multipliers are 1
// and exp(-2 lambda T), and the error falls with the tolerance (a response that ignored the
// radial part, or read the cycle off by a step, would be off by beta / lambda or stay put).
TEST(PhaseResponseTest, TwistedHopfCycleMatchesItsClosedForm) {
  const TwistedHopf hopf;
  const double period = 2 * std::numbers::pi / hopf.omega;
  Vector y0(2);
  y0 << std::cos(1.0), std::sin(1.0);
  double previous = 0;
  for (const double relTol : {1e-6, 1e-9}) {
    SCOPED_TRACE("RelTol " + std::to_string(relTol));
    PhaseResponseOptions options;
    options.relTol = relTol;
    options.absTol = relTol * 1e-2;
    const PhaseResponse r = phaseResponse(hopf.f(), hopf.jacobian(), 3, period, y0, options);
    ASSERT_EQ(r.t.front(), 3);
    ASSERT_EQ(r.t.back(), 3 + period);
    ASSERT_EQ(r.z.cols(), Eigen::Index(r.t.size()));
    ASSERT_GT(r.t.size(), 40U);
    EXPECT_NEAR(std::abs(r.floquet.multipliers[0] - 1.0), 0, 100 * relTol);
    EXPECT_NEAR(r.floquet.multipliers[1].real(), std::exp(-2 * hopf.lambda * period), 1e-12);
    const double error = largestError(hopf, r);
    std::printf("RelTol %g: %zu points, largest relative error of z %.2e\n", relTol, r.t.size(),
                error);
    EXPECT_LT(error, 20 * relTol);
    Vector slope(2);
    for (Eigen::Index k = 0; k < r.z.cols(); ++k) {
      hopf.f()(0, r.y.col(k), slope);
      EXPECT_NEAR(r.z.col(k).dot(slope), 1, 20 * relTol);
    }
    if (previous > 0) {
      EXPECT_LT(error, previous / 100);
    }
    previous = error;
  }
}

TEST(PhaseResponseTest, RefusesWhatHasNoResponse) {
  const TwistedHopf hopf;
  Vector y0(2);
  y0 << 1, 0;
  EXPECT_THROW(phaseResponse(hopf.f(), {}, 0, 24, y0, {}), Failure);
  EXPECT_THROW(phaseResponse(hopf.f(), hopf.jacobian(), 0, 0, y0, {}), Failure);
  // The origin, a fixed point: f is 0 there, so no vector can be scaled to z . f = 1.
  EXPECT_THROW(phaseResponse(hopf.f(), hopf.jacobian(), 0, 24, Vector::Zero(2), {}), Failure);
}

}  // namespace
}  // namespace zelquin::ode
