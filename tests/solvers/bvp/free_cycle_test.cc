// Free cycles of a planar oscillator whose cycle and period are known: the Hopf normal form
//   x' = x - w y - x (x^2 + y^2),  y' = w x + y - y (x^2 + y^2),
// whose cycle is the unit circle, traversed in 2 pi / w.
#include "solvers/bvp/free_cycle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/failure.h"

namespace zelquin::bvp {
namespace {

constexpr double kOmega = 2;
constexpr double kPeriod = 2 * std::numbers::pi / kOmega;

const RightHandSide kHopf = [](double /*t*/, const Vector& y, Vector& dydt) {
  const double r2 = y[0] * y[0] + y[1] * y[1];
  dydt.resize(2);
  dydt << y[0] - kOmega * y[1] - y[0] * r2, kOmega * y[0] + y[1] - y[1] * r2;
};
const JacobianFunction kHopfJacobian = [](double /*t*/, const Vector& y, Matrix& J) {
  const double r2 = y[0] * y[0] + y[1] * y[1];
  J.resize(2, 2);
  J << 1 - r2 - 2 * y[0] * y[0], -kOmega - 2 * y[0] * y[1], kOmega - 2 * y[0] * y[1],
      1 - r2 - 2 * y[1] * y[1];
};

// A rough seed: an ellipse off the circle, sampled over `guess` (not the period) from t0 on
// and again over the part of a turn before it, so that the seed is longer than the guess.
struct Seed {
  std::vector<double> t;
  Matrix y;
};
Seed ellipse(double t0, double guess, std::size_t points) {
  Seed s;
  s.y.resize(2, Eigen::Index(points));
  const double from = t0 - 0.25 * guess;
  for (std::size_t k = 0; k < points; ++k) {
    const double t = from + 1.25 * guess * double(k) / double(points - 1);
    const double phase = 2 * std::numbers::pi * (t - t0) / guess;
    s.t.push_back(t);
    s.y.col(Eigen::Index(k)) << 1.3 * std::cos(phase), 0.7 * std::sin(phase);
  }
  return s;
}

// The largest distance of the mesh's states from the unit circle.
double offCircle(const FreeCycle& c) { return (c.y.colwise().norm().array() - 1).abs().maxCoeff(); }

TEST(FreeCycleTest, HopfCycleAndPeriodFromARoughSeedConvergeWithTheTolerance) {
  const Seed seed = ellipse(5, 1.2 * kPeriod, 30);
  for (const bool analytic : {true, false}) {
    double previous = 1;
    for (const double tol : {1e-3, 1e-5, 1e-7, 1e-9}) {
      SCOPED_TRACE(::testing::Message()
                   << (analytic ? "analytic" : "differenced") << " Jacobian, RelTol " << tol);
      FreeCycleOptions options;
      options.relTol = tol;
      options.absTol = tol;
      const FreeCycle c = freeCycle(kHopf, analytic ? kHopfJacobian : JacobianFunction(), seed.t,
                                    seed.y, 1.2 * kPeriod, options);
      ASSERT_EQ(c.outcome, CycleOutcome::kFound) << c.message;
      EXPECT_EQ(c.message, "");
      const double error = std::abs(c.period - kPeriod) / kPeriod;
      std::printf("%s RelTol %g: %zu points, period error %.2e, off the circle %.2e\n",
                  analytic ? "analytic" : "differenced", tol, c.t.size(), error, offCircle(c));
      EXPECT_LT(error, tol);
      EXPECT_LT(error, previous);
      previous = error;
      EXPECT_LT(offCircle(c), 10 * tol);
      // One period from the start of the seed's last guessed period, closed.
      EXPECT_EQ(c.t.front(), seed.t.back() - 1.2 * kPeriod);
      EXPECT_NEAR(c.t.back() - c.t.front(), c.period, 1e-12 * kPeriod);
      EXPECT_LT((c.y.col(0) - c.y.col(c.y.cols() - 1)).norm(), 1e-12);
      EXPECT_GT(c.stats.newtonIterations, 0U);
    }
  }
}

TEST(FreeCycleTest, ALevelStillRelaxingIsMovedNotPaidForWithThePeriod) {
  // The Hopf oscillator beside z' = k (50 - z), which does not oscillate: on the cycle
  // z = 50, in the seed it still climbs from far below. The phase condition must not tie
  // the cycle's phase to z (a normal with z's slope in it lets Newton close the seed's
  // climb by shrinking the period to nothing).
  const double k = 0.05;
  const RightHandSide f = [k](double t, const Vector& y, Vector& dydt) {
    Vector planar;
    kHopf(t, y.head(2), planar);
    dydt.resize(3);
    dydt << planar, k * (50 - y[2]);
  };
  const JacobianFunction J = [k](double t, const Vector& y, Matrix& dfdy) {
    Matrix planar;
    kHopfJacobian(t, y.head(2), planar);
    dfdy.setZero(3, 3);
    dfdy.topLeftCorner(2, 2) = planar;
    dfdy(2, 2) = -k;
  };
  const Seed planar = ellipse(0, kPeriod, 40);
  Matrix y(3, planar.y.cols());
  y.topRows(2) = planar.y;
  for (Eigen::Index c = 0; c < y.cols(); ++c) {
    y(2, c) = 50 - 40 * std::exp(-k * (planar.t[std::size_t(c)] + 10));
  }
  const FreeCycle c = freeCycle(f, J, planar.t, y, kPeriod, {});
  ASSERT_EQ(c.outcome, CycleOutcome::kFound) << c.message;
  EXPECT_NEAR(c.period, kPeriod, 1e-3 * kPeriod);
  EXPECT_NEAR(c.y(2, 0), 50, 1e-3 * 50);
}

TEST(FreeCycleTest, CallsThatCannotBeSearchedFailAndSearchesThatFailSaySo) {
  const Seed seed = ellipse(0, kPeriod, 20);
  const FreeCycleOptions options;
  // Not searchable: the period longer than the seed, or not a positive number; a seed of
  // the wrong shape.
  EXPECT_THROW(freeCycle(kHopf, kHopfJacobian, seed.t, seed.y, 2 * kPeriod, options), Failure);
  EXPECT_THROW(freeCycle(kHopf, kHopfJacobian, seed.t, seed.y, -1, options), Failure);
  EXPECT_THROW(freeCycle(kHopf, kHopfJacobian, seed.t, seed.y, NAN, options), Failure);
  EXPECT_THROW(freeCycle(kHopf, kHopfJacobian, seed.t, seed.y.leftCols(5), kPeriod, options),
               Failure);
  // Times that turn back or are no numbers, and a period lost in the rounding of the seed's
  // last time (the window would start where the seed ends), each named.
  struct Times {
    std::vector<double> t;
    const char* message;
  };
  const Times refused[] = {
      {{0, 2, 1, 4}, "must increase: point 3 (1) lies below the one before it (2)"},
      {{0, 1, NAN, 4}, "not finite at mesh point 3"},
      {{0, 1e18, 2e18, 3e18}, "lost in the rounding of the seed's last time"},
  };
  for (const Times& c : refused) {
    const Matrix y = seed.y.leftCols(Eigen::Index(c.t.size()));
    try {
      freeCycle(kHopf, kHopfJacobian, c.t, y, kPeriod, options);
      ADD_FAILURE() << c.message;
    } catch (const Failure& failure) {
      EXPECT_NE(failure.message().find(c.message), std::string::npos) << failure.message();
    }
  }

  // A seed at the rest point at the origin gives the phase condition no direction.
  const Matrix rest = Matrix::Zero(2, Eigen::Index(seed.t.size()));
  const FreeCycle still = freeCycle(kHopf, kHopfJacobian, seed.t, rest, kPeriod, options);
  EXPECT_EQ(still.outcome, CycleOutcome::kNotFound);
  EXPECT_NE(still.message, "");
  // The seed's last period is handed back.
  EXPECT_EQ(still.period, kPeriod);
  EXPECT_EQ(still.y.cols(), Eigen::Index(still.t.size()));

  // Too few points allowed for the tolerance: not converged, with the solver's warning.
  FreeCycleOptions tight;
  tight.relTol = 1e-9;
  tight.nMax = 40;
  const FreeCycle short_ = freeCycle(kHopf, kHopfJacobian, seed.t, seed.y, kPeriod, tight);
  EXPECT_EQ(short_.outcome, CycleOutcome::kNotConverged);
  EXPECT_NE(short_.message.find("40 mesh points"), std::string::npos) << short_.message;
  EXPECT_EQ(short_.period, kPeriod);
}

}  // namespace
}  // namespace zelquin::bvp
