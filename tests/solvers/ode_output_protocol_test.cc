// The integrators' output protocol, seen by a recording model and output function: "init"
// once right after f(t0, y0), one call per delivered point, each right after an evaluation
// at exactly its point, Refine points at equal fractions of each step, the span end hit
// exactly, MaxStep kept, a non-zero status stopping the run, and the output evaluations
// leaving the integration itself unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <limits>
#include <string>
#include <vector>

#include "platform/cancellation.h"
#include "problems/oscillator_riccati.h"
#include "solvers/integrator_driver.h"
#include "solvers/ode_recorder.h"
#include "solvers/ode_test_support.h"

namespace zelquin::ode {
namespace {

using testing::MethodCase;
using testing::Recorder;
using testing::sameBits;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Scenario {
  const char* name;
  double t0, tf;
  std::optional<double> refine;
  std::optional<double> maxStep;
};

// Forward and backward, with and without Refine, with a MaxStep that binds.
const Scenario kScenarios[] = {
    {"forward, Refine 1", 0, 10, 1, {}},
    {"forward, Refine 4", 0, 10, 4, {}},
    {"forward, Refine 7, MaxStep 0.3", 0, 10, 7, 0.3},
    {"backward, Refine 1", 10, 0, 1, {}},
    {"backward, Refine 3, MaxStep 0.7", 10, 0.5, 3, 0.7},
};

class OutputProtocolTest : public ::testing::TestWithParam<const MethodCase*> {
 protected:
  const MethodCase& method() const { return *GetParam(); }

  OdeResult run(Recorder& recorder, const Scenario& s, std::size_t stopAt = 0,
                bool keepPoints = true) const {
    OdeOptions options;
    options.refine = s.refine;
    options.maxStep = s.maxStep;
    options.outputFcn = recorder.output(stopAt);
    options.keepPoints = keepPoints;
    return method().solve(recorder.model(problems::OscillatorRiccati::rhs), s.t0, s.tf,
                          problems::OscillatorRiccati::exact(s.t0), options);
  }
};

TEST_P(OutputProtocolTest, InitComesOnceRightAfterTheEvaluationAtTheStart) {
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.name);
    Recorder recorder;
    run(recorder, s);
    ASSERT_FALSE(recorder.outputs.empty());
    const Recorder::Output& init = recorder.outputs.front();
    EXPECT_EQ(init.flag, OutputFlag::kInit);
    EXPECT_EQ(init.t, s.t0);
    const Recorder::Evaluation* last = recorder.lastBefore(init);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->t, s.t0);
    EXPECT_TRUE(sameBits(last->y, problems::OscillatorRiccati::exact(s.t0)));
    for (std::size_t k = 1; k < recorder.outputs.size(); ++k) {
      EXPECT_NE(recorder.outputs[k].flag, OutputFlag::kInit);
    }
  }
}

// What an output function sees is what the latest evaluation saw: the sampled rows copy
// the model's side results, so each point must be evaluated exactly (bit for bit).
TEST_P(OutputProtocolTest, EveryPointComesRightAfterAnEvaluationAtExactlyThatPoint) {
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.name);
    Recorder recorder;
    run(recorder, s);
    for (const Recorder::Output& point : recorder.points()) {
      const Recorder::Evaluation* last = recorder.lastBefore(point);
      ASSERT_NE(last, nullptr);
      EXPECT_EQ(last->t, point.t);
      EXPECT_TRUE(sameBits(last->y, point.y)) << "at t = " << point.t;
    }
  }
}

TEST_P(OutputProtocolTest, RefinePointsDivideEachStepEquallyAndTheLastPointIsTheSpanEnd) {
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.name);
    Recorder recorder;
    const OdeResult r = run(recorder, s);
    const auto k = std::size_t(*s.refine);
    const std::vector<Recorder::Output> points = recorder.points();
    ASSERT_EQ(points.size(), k * r.stats.steps);

    // The result: the start, then every delivered point, with the states delivered.
    ASSERT_EQ(r.rows(), points.size() + 1);
    EXPECT_EQ(r.t[0], s.t0);
    for (std::size_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(r.t[i + 1], points[i].t);
      EXPECT_TRUE(sameBits(r.row(i + 1), points[i].y));
    }

    double stepStart = s.t0;
    for (std::size_t step = 0; step < r.stats.steps; ++step) {
      const double stepEnd = points[step * k + k - 1].t;
      const double h = stepEnd - stepStart;
      EXPECT_GT(h * (s.tf - s.t0), 0) << "steps go toward tf";
      if (s.maxStep) {
        EXPECT_LE(std::abs(h), *s.maxStep + minimumStep(s.tf)) << "MaxStep, up to round-off";
      }
      for (std::size_t j = 1; j < k; ++j) {
        EXPECT_EQ(points[step * k + j - 1].t, stepStart + (double(j) / double(k)) * h);
      }
      stepStart = stepEnd;
    }
    EXPECT_EQ(points.back().t, s.tf);  // exactly
    EXPECT_EQ(recorder.outputs.back().flag, OutputFlag::kDone);
    EXPECT_EQ(recorder.outputs.back().t, s.tf);
  }
}

TEST_P(OutputProtocolTest, NonZeroStatusStopsAndReturnsWhatWasProduced) {
  const Scenario s = kScenarios[1];  // Refine 4: the stop may come at an interior point
  for (const std::size_t stopAt : std::vector<std::size_t>{1, 6, 11}) {
    SCOPED_TRACE("stop at point " + std::to_string(stopAt));
    Recorder recorder;
    const OdeResult r = run(recorder, s, stopAt);
    EXPECT_EQ(r.rows(), stopAt + 1);
    EXPECT_EQ(recorder.points().size(), stopAt);
    ASSERT_EQ(recorder.outputs.back().flag, OutputFlag::kDone);
    // Nothing is evaluated after the stop.
    EXPECT_EQ(recorder.outputs.back().evaluationsBefore, recorder.evaluations.size());
    EXPECT_EQ(recorder.outputs[recorder.outputs.size() - 2].evaluationsBefore,
              recorder.evaluations.size());
  }
}

// A stop asked of the call (here by the output function, at a delivered point) ends it
// with Stopped before its next attempt: nothing more is evaluated or delivered, not even
// "done". A call that is not asked runs to the span end.
TEST_P(OutputProtocolTest, AStopAskedEndsTheCallBeforeItsNextAttempt) {
  for (const std::size_t stopAt : std::vector<std::size_t>{1, 5}) {
    SCOPED_TRACE("asked at point " + std::to_string(stopAt));
    Cancellation cancellation;
    std::size_t evaluations = 0, points = 0, evaluationsWhenAsked = 0;
    bool done = false;
    OdeOptions options;
    options.refine = 1;
    options.cancellation = &cancellation;
    options.outputFcn = [&](double, const Vector&, OutputFlag flag) {
      if (flag == OutputFlag::kStep && ++points == stopAt) {
        cancellation.request(SIGINT);
        evaluationsWhenAsked = evaluations;
      }
      done = done || flag == OutputFlag::kDone;
      return 0;
    };
    const RightHandSide f = [&](double t, const Vector& y, Vector& dydt) {
      ++evaluations;
      problems::OscillatorRiccati::rhs(t, y, dydt);
    };
    try {
      method().solve(f, 0, 10, problems::OscillatorRiccati::exact(0), options);
      ADD_FAILURE() << "the call went on";
    } catch (const Stopped& stop) {
      EXPECT_EQ(stop.signal, SIGINT);
    }
    EXPECT_EQ(points, stopAt);
    EXPECT_EQ(evaluations, evaluationsWhenAsked);
    EXPECT_FALSE(done);
  }
  Cancellation never;
  OdeOptions options;
  options.cancellation = &never;
  const OdeResult r = method().solve(problems::OscillatorRiccati::rhs, 0, 10,
                                     problems::OscillatorRiccati::exact(0), options);
  EXPECT_EQ(r.t.back(), 10);
}

TEST_P(OutputProtocolTest, OutputEvaluationsLeaveTheIntegrationUnchanged) {
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.name);
    Recorder recorder;
    const OdeResult watched = run(recorder, s);
    OdeOptions options;
    options.refine = s.refine;
    options.maxStep = s.maxStep;
    const OdeResult alone = method().solve(problems::OscillatorRiccati::rhs, s.t0, s.tf,
                                           problems::OscillatorRiccati::exact(s.t0), options);
    EXPECT_EQ(watched.t, alone.t);
    EXPECT_EQ(watched.y, alone.y);
    EXPECT_EQ(watched.stats.steps, alone.stats.steps);
    EXPECT_EQ(watched.stats.failedSteps, alone.stats.failedSteps);
  }
}

// Without keepPoints the result holds the count of the points and the last one, and
// nothing else changes: the same points delivered, the same work, the same end, also when
// the output function stops the run early.
TEST_P(OutputProtocolTest, UnkeptPointsLeaveTheirCountAndTheLastPoint) {
  for (const Scenario& s : kScenarios) {
    for (const std::size_t stopAt : std::vector<std::size_t>{0, 5}) {
      SCOPED_TRACE(std::string(s.name) + ", stop at " + std::to_string(stopAt));
      Recorder keptRecorder;
      const OdeResult kept = run(keptRecorder, s, stopAt);
      Recorder recorder;
      const OdeResult unkept = run(recorder, s, stopAt, /*keepPoints=*/false);
      EXPECT_TRUE(unkept.t.empty());
      EXPECT_TRUE(unkept.y.empty());
      EXPECT_EQ(unkept.rows(), kept.rows());
      ASSERT_GT(kept.rows(), 0U);
      EXPECT_TRUE(sameBits(unkept.lastRow(), kept.row(kept.rows() - 1)));
      EXPECT_TRUE(sameBits(kept.lastRow(), kept.row(kept.rows() - 1)));
      EXPECT_EQ(recorder.points().size(), keptRecorder.points().size());
      EXPECT_EQ(recorder.evaluations.size(), keptRecorder.evaluations.size());
      EXPECT_EQ(unkept.stats.steps, kept.stats.steps);
    }
  }
}

// f(t0, y0) once, then the method's evaluations per attempt (ode45: 6, ode23: 3, the first
// stage being the last one of the step before; ode113: the prediction, and the correction
// when the step is accepted); with Refine 1 the step end is the last of them, free. With
// Refine k > 1, k output evaluations per step (k - 1 interior points and the step end);
// none without an output function, whose only use they are. An implicit method's
// evaluations vary with its Newton iterations; whether its step end is free depends on
// whether it evaluates the accepted solution itself (ode23s, ode23t, ode23tb) or ends on an
// iterate (ode15s). Either way the output's evaluations change nothing else.
TEST_P(OutputProtocolTest, EvaluationsPerStepAreTheMethodsStagesPlusTheRefinePoints) {
  const bool fixedWork = method().evaluationsPerAttempt > 0;
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.name);
    Recorder recorder;
    const OdeResult r = run(recorder, s);
    EXPECT_EQ(r.stats.evaluations, recorder.evaluations.size());

    OdeOptions options;
    options.refine = s.refine;
    options.maxStep = s.maxStep;
    const OdeResult alone = method().solve(problems::OscillatorRiccati::rhs, s.t0, s.tf,
                                           problems::OscillatorRiccati::exact(s.t0), options);
    EXPECT_EQ(alone.stats.outputEvaluations, 0U);
    // The output's evaluations are the whole difference: the integration is the same.
    const std::size_t output = r.stats.outputEvaluations;
    EXPECT_EQ(r.stats.evaluations, alone.stats.evaluations + output);
    // k - 1 interior points per step, and the step end unless the method's last look was
    // exactly there (an implicit method's last look may be a Newton iterate).
    const auto k = std::size_t(*s.refine);
    EXPECT_GE(output, (k - 1) * r.stats.steps);
    EXPECT_LE(output, k * r.stats.steps);
    if (!fixedWork) continue;
    const std::size_t work = std::size_t(method().evaluationsPerAttempt) * r.stats.steps +
                             std::size_t(method().evaluationsPerRejection) * r.stats.failedSteps;
    EXPECT_EQ(output, k > 1 ? k * r.stats.steps : 0);
    EXPECT_EQ(r.stats.evaluations, 1 + work + output);
    EXPECT_EQ(alone.stats.evaluations, 1 + work);
  }
}

// Refine: unset gives the method's default (ode45 4, the others 1); below 1, NaN and -Inf act as
// 1; a fraction is truncated.
TEST_P(OutputProtocolTest, RefineDefaultsAndOddValues) {
  struct RefineCase {
    std::optional<double> refine;
    std::size_t pointsPerStep;
  };
  const std::size_t byDefault = method().defaultRefine;
  for (const RefineCase& c : {RefineCase{{}, byDefault}, RefineCase{kNaN, 1}, RefineCase{0.5, 1},
                              RefineCase{-kInf, 1}, RefineCase{-3, 1}, RefineCase{2.7, 2}}) {
    SCOPED_TRACE(c.refine ? std::to_string(*c.refine) : "unset");
    OdeOptions options;
    options.refine = c.refine;
    const OdeResult r = method().solve(problems::OscillatorRiccati::rhs, 0, 10,
                                       problems::OscillatorRiccati::exact(0), options);
    EXPECT_EQ(r.rows(), 1 + c.pointsPerStep * r.stats.steps);
  }
}

INSTANTIATE_TEST_SUITE_P(Integrators, OutputProtocolTest,
                         ::testing::ValuesIn(testing::kIntegratorCases), testing::methodName);

}  // namespace
}  // namespace zelquin::ode
