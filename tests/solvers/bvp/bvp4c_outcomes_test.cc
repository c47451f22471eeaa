// How bvp4c ends: converged, returned after a warning, or failed; the NMax text; the
// caller's failures passing through; the memory it announces.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <limits>
#include <string>
#include <vector>

#include "platform/cancellation.h"
#include "platform/failure.h"
#include "problems/bvp_problems.h"
#include "solvers/bvp/bvp_messages.h"
#include "solvers/bvp/nmax_text.h"
#include "solvers/bvp_solver.h"
#include "support/german_locale.h"

namespace zelquin::bvp {
namespace {

using namespace testing;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The message of the Failure that `call` throws; "" if it returns.
template <typename Call>
std::string failureOf(Call call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure.message();
  }
  return "";
}

TEST(Bvp4cOutcomesTest, TooFewPointsAllowedReturnsTheLastSolutionAfterAWarning) {
  BvpOptions options = periodicOptions();
  options.nMax = "12";
  WarningRecord warnings;
  const BvpSolution s = bvp4c(kForcedLinear, kPeriodic, forcedSeed(), options, warnings);
  EXPECT_EQ(warnings.identifier, messages::kNMaxExceededId);
  EXPECT_EQ(warnings.message, messages::nMaxExceeded(12, s.x.size(), s.stats.maxResidual));
  EXPECT_LE(s.x.size(), 12U);
  EXPECT_GT(s.stats.maxResidual, options.relTol);
  EXPECT_EQ(std::size_t(s.y.cols()), s.x.size());
  // The last solution is a real one: close to (sin, cos) already.
  EXPECT_NEAR(s.y(1, 0), 1, 0.1);
  // Enough points: the same seed converges and the record stays as it was.
  options.nMax = "1000";
  WarningRecord untouched{"earlier", "some:id"};
  bvp4c(kForcedLinear, kPeriodic, forcedSeed(), options, untouched);
  EXPECT_EQ(untouched.identifier, "some:id");
}

TEST(Bvp4cOutcomesTest, InvalidInputFails) {
  const auto seedWith = [](std::vector<double> x, Matrix y) {
    return BvpGuess{std::move(x), std::move(y)};
  };
  Matrix three = Matrix::Zero(2, 3);
  Matrix withNaN = three;
  withNaN(1, 2) = kNaN;
  struct Case {
    const char* name;
    BvpGuess seed;
    std::string message;
  };
  const Case cases[] = {
      {"one point", seedWith({0}, Matrix::Zero(2, 1)), std::string(messages::kTooFewPoints)},
      {"one distinct point", seedWith({1, 1, 1}, three), std::string(messages::kTooFewPoints)},
      {"columns do not match the points", seedWith({0, 1, 2}, Matrix::Zero(2, 2)),
       messages::seedShape(2, 2, 3)},
      {"no components", seedWith({0, 1, 2}, Matrix::Zero(0, 3)), messages::seedShape(0, 3, 3)},
      {"NaN in the seed", seedWith({0, 1, 2}, withNaN), messages::seedNotFinite(3)},
      {"Inf time", seedWith({0, 1, std::numeric_limits<double>::infinity()}, three),
       messages::seedNotFinite(3)},
      {"decreasing times", seedWith({0, 2, 1}, three), messages::seedDecreasing(3, 1, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WarningRecord warnings;
    EXPECT_EQ(
        failureOf([&] { bvp4c(kForcedLinear, kPeriodic, c.seed, periodicOptions(), warnings); }),
        c.message);
    EXPECT_EQ(warnings.identifier, "");
  }
  // Tolerances that are not positive finite numbers.
  for (const double bad : {0.0, -1e-3, kNaN, std::numeric_limits<double>::infinity()}) {
    BvpOptions options = periodicOptions();
    options.relTol = bad;
    WarningRecord warnings;
    EXPECT_EQ(failureOf([&] { bvp4c(kForcedLinear, kPeriodic, forcedSeed(), options, warnings); }),
              messages::invalidTolerance("RelTol", bad));
    options.relTol = 1e-3;
    options.absTol = bad;
    EXPECT_EQ(failureOf([&] { bvp4c(kForcedLinear, kPeriodic, forcedSeed(), options, warnings); }),
              messages::invalidTolerance("AbsTol", bad));
  }
}

TEST(Bvp4cOutcomesTest, ProblemsWithoutAUniqueSolutionFail) {
  // y' = 0 with y(a) = y(b): every constant solves it; the Newton matrix is singular.
  const RightHandSide still = [](double, const Vector& y, Vector& dydt) {
    dydt = Vector::Zero(y.size());
  };
  WarningRecord warnings;
  for (const bool analytic : {true, false}) {
    BvpOptions options;
    if (analytic) options.bcJacobian = kPeriodicJacobian;
    EXPECT_EQ(
        failureOf([&] {
          bvp4c(still, kPeriodic, constantSeed(linspace(0, 1, 6), vec({1, 2})), options, warnings);
        }),
        messages::kSingularJacobian);
  }
  // y'' = -y over exactly one period: every shift of a cycle is one too. Nearly singular:
  // any outcome but a silent success far from a cycle.
  const RightHandSide harmonic = [](double, const Vector& y, Vector& dydt) {
    dydt.resize(2);
    dydt << y[1], -y[0];
  };
  BvpGuess seed = forcedSeed(41);
  for (std::size_t k = 0; k < seed.x.size(); ++k) {
    seed.y.col(Eigen::Index(k)) << std::cos(seed.x[k]), -std::sin(seed.x[k]);
  }
  try {
    const BvpSolution s = bvp4c(harmonic, kPeriodic, seed, periodicOptions(), warnings);
    if (warnings.identifier.empty()) {
      const double amplitude = std::hypot(s.y(0, 0), s.y(1, 0));
      for (Eigen::Index k = 0; k < s.y.cols(); ++k) {
        EXPECT_NEAR(std::hypot(s.y(0, k), s.y(1, k)), amplitude, 1e-3);
      }
    }
  } catch (const Failure&) {
  }
}

TEST(Bvp4cOutcomesTest, NonFiniteValuesFail) {
  const RightHandSide blowsUp = [](double x, const Vector& y, Vector& dydt) {
    dydt.resize(2);
    dydt << y[1], x > 3 ? kNaN : -y[0];
  };
  WarningRecord warnings;
  EXPECT_EQ(
      failureOf([&] { bvp4c(blowsUp, kPeriodic, forcedSeed(), periodicOptions(), warnings); }),
      messages::residualNotFinite(9));
  BvpOptions options = periodicOptions();
  options.jacobian = [](double, const Vector&, Matrix& J) {
    J = Matrix::Constant(2, 2, std::numeric_limits<double>::infinity());
  };
  EXPECT_EQ(failureOf([&] { bvp4c(kForcedLinear, kPeriodic, forcedSeed(), options, warnings); }),
            messages::jacobianNotFinite(9));
  // The same from the boundary conditions and their Jacobians.
  const BoundaryConditions nanBc = [](const Vector& ya, const Vector&, Vector& g) {
    g = Vector::Constant(ya.size(), kNaN);
  };
  EXPECT_EQ(
      failureOf([&] { bvp4c(kForcedLinear, nanBc, forcedSeed(), periodicOptions(), warnings); }),
      messages::residualNotFinite(9));
  options = periodicOptions();
  options.bcJacobian = [](const Vector&, const Vector&, Matrix& Ba, Matrix& Bb) {
    Ba = Matrix::Constant(2, 2, kNaN);
    Bb = -Matrix::Identity(2, 2);
  };
  EXPECT_EQ(failureOf([&] { bvp4c(kForcedLinear, kPeriodic, forcedSeed(), options, warnings); }),
            messages::jacobianNotFinite(9));
  // f undefined only on a short stretch between the nodes and midpoints of the seed's mesh
  // (spacing pi / 4): the collocation equations hold, but the residual's quadrature point
  // at 0.17 pi / 4 falls inside it, and the largest residual is no number.
  const RightHandSide gap = [](double x, const Vector& y, Vector& dydt) {
    kForcedLinear(x, y, dydt);
    if (x > 0.1 && x < 0.2) dydt[1] = kNaN;
  };
  EXPECT_EQ(failureOf([&] { bvp4c(gap, kPeriodic, forcedSeed(), periodicOptions(), warnings); }),
            messages::residualNotFinite(9));
  EXPECT_EQ(warnings.identifier, "");
}

TEST(Bvp4cOutcomesTest, FailuresOfTheCallersFunctionsPassThroughUnchanged) {
  const RightHandSide failingF = [](double x, const Vector& y, Vector& dydt) {
    if (x > 1) throw Failure("model: no light value");
    kForcedLinear(x, y, dydt);
  };
  const BoundaryConditions failingBc = [](const Vector&, const Vector&, Vector&) {
    throw Failure("bc: state missing");
  };
  const JacobianFunction failingJacobian = [](double, const Vector&, Matrix&) {
    throw Failure("jacobian: not here");
  };
  const BoundaryJacobian failingBcJacobian = [](const Vector&, const Vector&, Matrix&, Matrix&) {
    throw Failure("bcjac: not here");
  };
  const RightHandSide shortF = [](double, const Vector&, Vector& dydt) { dydt = Vector::Zero(1); };
  const BoundaryConditions longBc = [](const Vector&, const Vector&, Vector& g) {
    g = Vector::Zero(3);
  };
  WarningRecord warnings;
  BvpOptions options = periodicOptions();
  EXPECT_EQ(failureOf([&] { bvp4c(failingF, kPeriodic, forcedSeed(), options, warnings); }),
            "model: no light value");
  EXPECT_EQ(failureOf([&] { bvp4c(kForcedLinear, failingBc, forcedSeed(), options, warnings); }),
            "bc: state missing");
  EXPECT_EQ(failureOf([&] { bvp4c(shortF, kPeriodic, forcedSeed(), options, warnings); }),
            messages::resultSize("right-hand side", 1, 1, 2, 1));
  EXPECT_EQ(failureOf([&] { bvp4c(kForcedLinear, longBc, forcedSeed(), options, warnings); }),
            messages::resultSize("boundary conditions", 3, 1, 2, 1));
  options.bcJacobian = failingBcJacobian;
  EXPECT_EQ(failureOf([&] { bvp4c(kForcedLinear, kPeriodic, forcedSeed(), options, warnings); }),
            "bcjac: not here");
  options = periodicOptions();
  options.jacobian = failingJacobian;
  EXPECT_EQ(failureOf([&] { bvp4c(kForcedLinear, kPeriodic, forcedSeed(), options, warnings); }),
            "jacobian: not here");
  options.jacobian = [](double, const Vector&, Matrix& J) { J = Matrix::Zero(2, 3); };
  EXPECT_EQ(failureOf([&] { bvp4c(kForcedLinear, kPeriodic, forcedSeed(), options, warnings); }),
            messages::resultSize("Jacobian", 2, 3, 2, 2));
  options = periodicOptions();
  options.beforeGrowth = [](std::size_t) { throw Failure("Out of memory."); };
  EXPECT_EQ(failureOf([&] { bvp4c(kForcedLinear, kPeriodic, forcedSeed(), options, warnings); }),
            "Out of memory.");
  EXPECT_EQ(warnings.identifier, "");
}

// A stop asked while the solver runs ends the solve at its next evaluation with Stopped,
// which no guard for failures takes for one; a solve that is not asked runs to its end.
TEST(Bvp4cOutcomesTest, AStopAskedDuringTheSolveEndsItAtTheNextEvaluation) {
  for (const std::size_t askAt : std::vector<std::size_t>{1, 40, 200}) {
    SCOPED_TRACE("asked at evaluation " + std::to_string(askAt));
    Cancellation cancellation;
    BvpOptions options = periodicOptions();
    options.cancellation = &cancellation;
    std::size_t evaluations = 0;
    const RightHandSide f = [&](double x, const Vector& y, Vector& dydt) {
      if (++evaluations == askAt) cancellation.request(SIGTERM);
      kForcedLinear(x, y, dydt);
    };
    WarningRecord warnings;
    try {
      bvp4c(f, kPeriodic, forcedSeed(), options, warnings);
      ADD_FAILURE() << "the solve went on";
    } catch (const Stopped& stop) {
      EXPECT_EQ(stop.signal, SIGTERM);
    }
    EXPECT_EQ(evaluations, askAt) << "nothing is evaluated after the stop";
    EXPECT_EQ(warnings.identifier, "");
  }
  Cancellation never;
  BvpOptions options = periodicOptions();
  options.cancellation = &never;
  WarningRecord warnings;
  EXPECT_GT(bvp4c(kForcedLinear, kPeriodic, forcedSeed(), options, warnings).x.size(), 0U);
}

TEST(Bvp4cOutcomesTest, NMaxTexts) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"1000", true},   {" 200 ", true}, {"2e3", true},   {"+50", true},    {"1e9", true},
      {"1e300", true},  {"abc", false},  {"0", false},    {"-5", false},    {"1.5", false},
      {"", false},      {" ", false},    {"inf", false},  {"NaN", false},   {"0x10", false},
      {"12abc", false}, {"1e-3", false}, {"1 2", false},  {"100\n", true},  {"\t70", true},
      {"5\x01", false}, {"9\0"s, false}, {"1e308", true}, {"1e400", false}, {"-1e400", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    BvpOptions options = periodicOptions();
    options.nMax = c.text;
    std::size_t announced = 0;
    options.beforeGrowth = [&](std::size_t bytes) { announced += bytes; };
    WarningRecord warnings;
    const std::string message =
        failureOf([&] { bvp4c(kForcedLinear, kPeriodic, forcedSeed(), options, warnings); });
    if (c.valid) {
      EXPECT_EQ(message, "");
      EXPECT_EQ(warnings.identifier, "");
      // Storage follows the mesh made (25 points here), never NMax.
      EXPECT_GT(announced, 0U);
      EXPECT_LT(announced, 100000U);
    } else {
      EXPECT_EQ(message, messages::invalidNMax(c.text));
      for (const char ch : message) EXPECT_GE(static_cast<unsigned char>(ch), 0x20);
    }
  }
}

// NMax is read as the "C" locale reads a number, whatever locale the process has set: with
// a decimal point, and a decimal comma ends the number.
TEST(Bvp4cOutcomesTest, NMaxIsReadAsInTheCLocaleWhateverLocaleIsSet) {
  const zelquin::testing::GermanLocaleOnThisThread german;
  if (!german.ok()) GTEST_SKIP() << "localedef cannot make de_DE here (Debian's locales)";
  ASSERT_EQ(german.printfOfTwoAndAHalf(), "2,5");
  EXPECT_EQ(readNMax("1000.0"), 1000U);
  EXPECT_EQ(readNMax("2.5e3"), 2500U);
  EXPECT_EQ(readNMax("+50"), 50U);
  EXPECT_EQ(failureOf([] { readNMax("1000,5"); }), messages::invalidNMax("1000,5"));
}

TEST(Bvp4cOutcomesTest, SeedLongerThanNMaxGivesUpPointsWhereItIsQuiet) {
  // y1'' = -1 below 1 and +1 from 1 on, y1(0) = y1(2) = 0, the jump unknown to the solver:
  // the quadratics on either side are exact, so only the intervals around 1 need more points
  // and the rest of a long seed can go.
  BvpOptions options;
  options.nMax = "40";
  WarningRecord warnings;
  const BvpSolution s =
      bvp4c(kKinked, kEndsZero, constantSeed(linspace(0, 2, 201), vec({0, 0})), options, warnings);
  EXPECT_EQ(warnings.identifier, "");
  EXPECT_LE(s.x.size(), 40U);
  EXPECT_LE(s.stats.maxResidual, options.relTol);
}

TEST(Bvp4cOutcomesTest, AJumpTheMeshDoesNotKnowAtATightToleranceEndsOnIntervalsTooShort) {
  // The residual on the interval holding an unknown jump falls only like the square root of
  // its length: at RelTol 1e-7 that interval would have to be shorter (1e-14) than any the
  // solver divides (4.4e-13 on [0, 2]).
  BvpOptions options;
  options.relTol = 1e-7;
  options.absTol = 1e-10;  // the floor absTol / relTol below |f|
  options.nMax = "1e6";
  WarningRecord warnings;
  const BvpSolution s =
      bvp4c(kKinked, kEndsZero, constantSeed(linspace(0, 2, 8), vec({0, 0})), options, warnings);
  EXPECT_EQ(warnings.identifier, messages::kMeshTooFineId);
  EXPECT_EQ(warnings.message, messages::meshTooFine(s.x.size(), s.stats.maxResidual));
  EXPECT_GT(s.stats.maxResidual, options.relTol);
  EXPECT_LT(s.x.size(), 1000U);
  // With the default AbsTol the floor AbsTol / RelTol (1000 at RelTol 1e-9) lets intervals
  // of 1e-10 pass. Newton's corrections there reach round-off while one component is near 0
  // at every node; that must count as converged, not as a failed line search.
  options.relTol = 1e-9;
  options.absTol = 1e-6;
  warnings.clear();
  const BvpSolution fine =
      bvp4c(kKinked, kEndsZero, constantSeed(linspace(0, 2, 8), vec({0, 0})), options, warnings);
  EXPECT_EQ(warnings.identifier, "");
  EXPECT_LE(fine.stats.maxResidual, options.relTol);
}

TEST(Bvp4cOutcomesTest, SeedLongerThanNMaxIsAccepted) {
  BvpOptions options = periodicOptions();
  options.nMax = "10";
  WarningRecord warnings;
  const BvpSolution s = bvp4c(kForcedLinear, kPeriodic, forcedSeed(61), options, warnings);
  EXPECT_EQ(warnings.identifier, "");
  EXPECT_LE(s.stats.maxResidual, options.relTol);
}

TEST(Bvp4cOutcomesTest, AMeshThatRefinesAndCoarsensInTurnEndsAfterAHundredMeshes) {
  // y1' = y2, y2' = 1 + |x - 1| + |x - 3|, y1(0) = y1(4) = 0: f is continuous, its slope
  // breaks at 1 and 3. Between the breaks the solution is a cubic, which the collocation
  // reproduces exactly; an interval with a break at its midpoint has a residual of 0.088,
  // between RelTol and 100 RelTol, so it is halved, and the halves put a node back on the
  // break. On [0, 1, 2, 4] the pair around 1 is quiet and merges while [2, 4] is halved;
  // on [0, 2, 3, 4] the reverse: the two meshes follow each other for ever.
  const RightHandSide twoBreaks = [](double x, const Vector& y, Vector& dydt) {
    dydt.resize(2);
    dydt << y[1], 1 + std::abs(x - 1) + std::abs(x - 3);
  };
  const BvpGuess seed = constantSeed({0, 1, 2, 4}, vec({0, 0}));
  BvpOptions options;
  options.nMax = "1e6";
  WarningRecord warnings;
  const BvpSolution s = bvp4c(twoBreaks, kEndsZero, seed, options, warnings);
  EXPECT_EQ(warnings.identifier, messages::kMeshesExhaustedId);
  EXPECT_EQ(warnings.message, messages::meshesExhausted(100, s.x.size(), s.stats.maxResidual));
  EXPECT_EQ(s.stats.meshes, 100U);
  EXPECT_EQ(s.x.size(), 4U);
  EXPECT_GT(s.stats.maxResidual, options.relTol);
  EXPECT_LE(s.stats.maxResidual, 100 * options.relTol);

  // With the breaks given as jumps their nodes stay, and the first mesh already meets the
  // tolerance: the cycle came from the merging alone.
  options.breakpoints = {1, 3};
  WarningRecord none;
  const BvpSolution fixed = bvp4c(twoBreaks, kEndsZero, seed, options, none);
  EXPECT_EQ(none.identifier, "");
  EXPECT_LE(fixed.stats.maxResidual, options.relTol);
  EXPECT_LT(fixed.stats.meshes, 5U);
}

TEST(Bvp4cOutcomesTest, NewtonOnAMultipleRootTakesMorePassesOrFails) {
  // y' = -y with (y(0) - 1)^k = 0: the collocation equations are linear and solved at the
  // first step, so every mesh meets the residual test at once, but Newton on a root of
  // multiplicity k gains only a factor (k - 1) / k per iteration. From y(0) = 2 a double
  // root settles on the seed's mesh within the passes that follow the continuation from the
  // seed; a triple root needs about 28 iterations and the solve fails.
  const RightHandSide decay = [](double, const Vector& y, Vector& dydt) { dydt = -y; };
  struct Case {
    int multiplicity;
    std::string failure;
  };
  const Case cases[] = {{2, ""}, {3, messages::newtonNotConverged(11)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.multiplicity);
    const BoundaryConditions multipleRoot = [&c](const Vector& ya, const Vector&, Vector& g) {
      g.resize(1);
      g << std::pow(ya[0] - 1, c.multiplicity);
    };
    BvpSolution s;
    WarningRecord warnings;
    EXPECT_EQ(failureOf([&] {
                s = bvp4c(decay, multipleRoot, constantSeed(linspace(0, 1, 11), vec({2})),
                          BvpOptions{}, warnings);
              }),
              c.failure);
    EXPECT_EQ(warnings.identifier, "");
    if (!c.failure.empty()) continue;
    EXPECT_LE(s.x.size(), 11U);
    EXPECT_GT(s.stats.newtonIterations, 12U);
    EXPECT_NEAR(s.y(0, 0), 1, 1e-4);
    EXPECT_NEAR(s.y(0, s.y.cols() - 1), std::exp(-1.0), 1e-4);
  }
}

TEST(Bvp4cOutcomesTest, AJacobianThatContradictsTheEquationsStopsNewton) {
  // y' = y, y(0) = 1, with the caller's df/dy of the wrong sign: the corrections point
  // away from the solution, no damped step reduces the residual, and the solve fails
  // saying so. The right Jacobian solves the same problem.
  const RightHandSide growth = [](double, const Vector& y, Vector& dydt) { dydt = y; };
  const BoundaryConditions start = [](const Vector& ya, const Vector&, Vector& g) {
    g = ya - vec({1});
  };
  const BvpGuess seed = constantSeed(linspace(0, 1, 3), vec({0}));
  for (const double sign : {-1.0, 1.0}) {
    SCOPED_TRACE(sign);
    BvpOptions options;
    options.jacobian = [sign](double, const Vector&, Matrix& J) {
      J = Matrix::Constant(1, 1, sign);
    };
    WarningRecord warnings;
    BvpSolution s;
    const std::string failure =
        failureOf([&] { s = bvp4c(growth, start, seed, options, warnings); });
    EXPECT_EQ(warnings.identifier, "");
    if (sign < 0) {
      EXPECT_EQ(failure, messages::newtonCannotGoOn(3));
    } else {
      EXPECT_EQ(failure, "");
      EXPECT_NEAR(s.y(0, Eigen::Index(s.x.size() - 1)), std::exp(1.0), 1e-2);
    }
  }
}

TEST(Bvp4cOutcomesTest, AStepIntoWhereTheEquationsAreUndefinedIsDamped) {
  // y' = -sqrt(y), y(0) = 1 from the guess y = 0.01: the linearisation there decays to
  // -0.01, so the full Newton step leaves the domain of f (a NaN residual) and is halved
  // until it stays inside. The solution is (1 - x/2)^2.
  const RightHandSide root = [](double, const Vector& y, Vector& dydt) {
    dydt.resize(1);
    dydt << -std::sqrt(y[0]);
  };
  const BoundaryConditions start = [](const Vector& ya, const Vector&, Vector& g) {
    g = ya - vec({1});
  };
  std::size_t outside = 0;
  const RightHandSide counted = [&](double x, const Vector& y, Vector& dydt) {
    if (y[0] < 0) ++outside;
    root(x, y, dydt);
  };
  WarningRecord warnings;
  const BvpSolution s =
      bvp4c(counted, start, constantSeed(linspace(0, 1, 5), vec({0.01})), BvpOptions{}, warnings);
  EXPECT_EQ(warnings.identifier, "");
  EXPECT_GT(outside, 0U);
  for (std::size_t k = 0; k < s.x.size(); ++k) {
    EXPECT_NEAR(s.y(0, Eigen::Index(k)), std::pow(1 - s.x[k] / 2, 2), 1e-4);
  }
}

TEST(Bvp4cOutcomesTest, TroeschAtLambdaTenFailsCleanlyFromACoarseLinearGuess) {
  // y'' = 10 sinh(10 y), y(0) = 0, y(1) = 1, from y = x: the guess is far from the solution
  // (flat, then rising steeply near 1), and on a coarse seed Newton's iterates run to where
  // sinh overflows or the Newton matrix is lost to rounding. Each such solve fails with
  // the collocation's message, without a warning; a finer seed converges to the published
  // y'(0) = 3.5833778e-4.
  const std::string prefix = "Unable to solve the collocation equations: ";
  for (const std::size_t points : std::vector<std::size_t>{3, 5, 11, 16, 21}) {
    SCOPED_TRACE(points);
    WarningRecord warnings;
    const std::string failure = failureOf([&] {
      bvp4c(Troesch::f, Troesch::ends, Troesch::linearGuess(points), BvpOptions{}, warnings);
    });
    EXPECT_TRUE(failure.starts_with(prefix)) << failure;
    EXPECT_EQ(warnings.identifier, "");
  }
  // The residual bounds the error only as far as the problem's conditioning allows (its
  // solutions grow like exp(10 x)): the error in y'(0) falls with the tolerance.
  double errors[2];
  for (int k = 0; k < 2; ++k) {
    BvpOptions options;
    options.relTol = k == 0 ? 1e-3 : 1e-6;
    WarningRecord warnings;
    const BvpSolution s =
        bvp4c(Troesch::f, Troesch::ends, Troesch::linearGuess(41), options, warnings);
    EXPECT_EQ(warnings.identifier, "");
    errors[k] = std::abs(s.y(1, 0) - Troesch::kSlopeAtZero) / Troesch::kSlopeAtZero;
  }
  EXPECT_LT(errors[0], 1e-3);
  EXPECT_LT(errors[1], errors[0] / 10);
  EXPECT_LT(errors[1], 1e-4);
}

TEST(Bvp4cOutcomesTest, ASeedOfNMaxPointsIsSolvedOnItsOwnMeshWhenNewtonNeedsMorePasses) {
  // Troesch's problem from y = x on a seed fine enough for the tolerance: Newton needs more
  // iterations than one pass allows, and after the first pass the residual of the moving
  // iterate is far above the tolerance. A finer mesh would exceed NMax, which is no reason
  // to stop while the iterate still moves (a finely sampled run handed over as the seed is
  // such a case): the passes go on on the seed's own mesh and meet the tolerance there.
  const std::size_t points = 401;
  const BvpGuess seed = Troesch::linearGuess(points);
  BvpOptions options;
  options.nMax = std::to_string(points);
  WarningRecord warnings;
  const BvpSolution s = bvp4c(Troesch::f, Troesch::ends, seed, options, warnings);
  EXPECT_EQ(warnings.identifier, "") << warnings.message;
  EXPECT_LE(s.x.size(), points);
  EXPECT_LE(s.stats.maxResidual, options.relTol);
  EXPECT_NEAR(s.y(1, 0), Troesch::kSlopeAtZero, 1e-3 * Troesch::kSlopeAtZero);
}

}  // namespace
}  // namespace zelquin::bvp
