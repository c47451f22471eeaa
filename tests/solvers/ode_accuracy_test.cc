// Accuracy of ode45 and ode23 against the requested tolerance: the two-body problem at a
// ladder of tolerances (exact solution from Kepler's equation) and the Arenstorf orbit
// against the figures of an independent implementation of the same methods.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "problems/arenstorf.h"
#include "problems/two_body.h"
#include "solvers/ode_test_support.h"

namespace zelquin::ode {
namespace {

using testing::logLogSlope;
using testing::maxAbsDifference;
using testing::MethodCase;
using testing::References;

constexpr double kTwoPi = 6.283185307179586;

class AccuracyTest : public ::testing::TestWithParam<const MethodCase*> {
 protected:
  const MethodCase& method() const { return *GetParam(); }
};

// The test's own truth first: our Kepler-equation solution against SciPy's DOP853 at
// rtol 1e-13 (e = 0.9, the harder case), to 1e-9, the fixture's own agreement check.
TEST(TwoBodyProblemTest, KeplerSolutionAgreesWithAnIndependentIntegration) {
  const References references;
  const problems::TwoBody problem{0.9};
  ASSERT_FALSE(references("two_body_0.9").empty());
  for (const auto& [t, y] : references("two_body_0.9")) {
    EXPECT_LT(maxAbsDifference(problem.exact(t), y), 1e-9) << "t = " << t;
  }
}

// Over one revolution at RelTol = tol (AbsTol = 1e-3 tol):
// - Tolerance proportionality: every method advances with the formula whose order p is
//   one above the estimate's (ode113 with the corrector one order above the predictor), so
//   the controller picks h ~ tol^(1/p) and the global error ~ h^p ~ tol: the slope of
//   log(error) against log(tol) is 1, for ode113 from 1e-3 to 1e-12 while its order varies. A
//   broken estimate (an error weight off, so that it is O(h^k) with k < p) gives slope p/k >= 1.25,
//   and the 0.15 allowed covers the drift of the error constant seen between the loosest and the
//   tightest tolerance.
// - Size: the error stays below G tol, where G is the largest factor by which the flow
//   magnifies an error made anywhere in the revolution (fixture, from SciPy: about 600 for
//   e = 0.5 and 2e5 for e = 0.9), i.e. the errors admitted along the way amount to less
//   than one tolerance-sized error at the worst place; 10 to 40 times below G is typical.
TEST_P(AccuracyTest, TwoBodyErrorIsProportionalToTheTolerance) {
  const References references;
  const std::vector<double> tolerances =
      method().order == 5 ? std::vector<double>{1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10}
      : method().order == 3
          ? std::vector<double>{1e-4, 1e-5, 1e-6, 1e-7, 1e-8}
          : std::vector<double>{1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10, 1e-11, 1e-12};
  for (const double e : {0.5, 0.9}) {
    const std::string name = "two_body_" + std::string(e == 0.5 ? "0.5" : "0.9");
    SCOPED_TRACE(name);
    ASSERT_EQ(references("amplification_" + name).size(), 1U);
    const double amplification = references("amplification_" + name)[0].second[0];
    const problems::TwoBody problem{e};
    std::vector<double> errors;
    for (const double tol : tolerances) {
      OdeOptions options;
      options.relTol = tol;
      options.absTol = 1e-3 * tol;
      options.refine = 1;
      options.outputFcn = testing::workCap(testing::kWorkCap);
      const OdeResult r =
          method().solve(problems::TwoBody::rhs, 0, kTwoPi, problem.exact(0), options);
      ASSERT_EQ(r.t.back(), kTwoPi) << "work cap reached at RelTol " << tol;
      double error = 0;
      for (std::size_t k = 0; k < r.rows(); ++k) {
        error = std::max(error, maxAbsDifference(r.row(k), problem.exact(r.t[k])));
      }
      EXPECT_LT(error, amplification * tol) << "RelTol " << tol;
      errors.push_back(error);
    }
    const double slope = logLogSlope(tolerances, errors);
    RecordProperty(name + " slope", std::to_string(slope));
    EXPECT_NEAR(slope, 1, 0.15);
  }
}

// The Arenstorf orbit over one period, AbsTol = 1e-3 RelTol, default MaxStep and Refine.
// The expected figures (accepted and rejected steps, error |y(T) - y(0)|) come from an
// independent implementation of the same methods and step control. A faithful one matches
// to a few steps; a changed safety factor, growth limit or rejection floor shifts the step
// count by well over 5 % on this problem, whose step sizes vary by a factor 1000 along the
// orbit. The error may differ by up to a factor 2: it is a sum of local errors of both
// signs, sensitive to where exactly the steps fall.
TEST_P(AccuracyTest, ArenstorfOrbitTakesTheWorkOfAnIndependentImplementation) {
  struct Figures {
    double relTol;
    double steps;
    double rejected;
    double error;
  };
  const std::vector<Figures> figures =
      method().order == 5   ? std::vector<Figures>{{1e-3, 64, 14, 2.0},
                                                   {1e-5, 140, 15, 9.6e-2},
                                                   {1e-7, 351, 7, 1.1e-4},
                                                   {1e-9, 893, 4, 1.6e-6}}
      : method().order == 3 ? std::vector<Figures>{{1e-3, 176, 14, 1.5},
                                                   {1e-5, 937, 26, 7.7e-2},
                                                   {1e-7, 4453, 9, 7.3e-4}}
                            : std::vector<Figures>{{1e-3, 182, 10, 1.9},
                                                   {1e-5, 336, 14, 3.4e-2},
                                                   {1e-7, 525, 16, 4.7e-5},
                                                   {1e-9, 755, 16, 1.2e-5}};
  for (const Figures& expected : figures) {
    SCOPED_TRACE("RelTol " + std::to_string(expected.relTol));
    OdeOptions options;
    options.relTol = expected.relTol;
    options.absTol = 1e-3 * expected.relTol;
    options.outputFcn = testing::workCap(testing::kWorkCap);
    const OdeResult r = method().solve(problems::Arenstorf::rhs, 0, problems::Arenstorf::kPeriod,
                                       problems::Arenstorf::initial(), options);
    ASSERT_EQ(r.t.back(), problems::Arenstorf::kPeriod) << "work cap reached";
    const double error = maxAbsDifference(r.row(r.rows() - 1), problems::Arenstorf::initial());
    EXPECT_NEAR(double(r.stats.steps), expected.steps, 0.05 * expected.steps);
    EXPECT_NEAR(double(r.stats.failedSteps), expected.rejected, 3);
    EXPECT_GT(error, expected.error / 2);
    EXPECT_LT(error, expected.error * 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Integrators, AccuracyTest,
                         ::testing::Values(&testing::kOde45Case, &testing::kOde23Case,
                                           &testing::kOde113Case),
                         testing::methodName);

}  // namespace
}  // namespace zelquin::ode
