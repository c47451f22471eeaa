// The solver dispatch with a stand-in integrator: the row count across spans, the state
// carried and perturbed between spans, what the integrator is handed, and the names.
#include "engine/solver_dispatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/memory_limit_message.h"
#include "engine/solver_table.h"
#include "model/equations.h"
#include "model/jacobian.h"
#include "model/model_test_support.h"
#include "model/perturbations.h"
#include "platform/memory_file_system.h"
#include "platform/messages.h"
#include "platform/number_text.h"

namespace zelquin {
namespace {

using testing::failureOf;
using testing::stateWithLight;
using testing::tableOf;

// Explicit Euler with a fixed number of equal steps per call, following the integrators'
// output protocol: f at the start, "init", then per step f at the new point and its ""
// call, and "done". It records what each call was handed. A step longer than kLongest is
// made of Euler steps of at most that length, so that its points follow the model's
// solution as an integrator's would: one long Euler step would pass a pole of the model's
// removal terms, which ends the run.
struct EulerStandIn {
  static constexpr double kLongest = 0.05;
  struct Call {
    double t0, tf;
    Vector y0, dydt0;
    ode::OdeOptions options;
  };
  std::vector<std::size_t> steps;  // per call, in order
  std::vector<Call> calls;
  std::size_t pointBytes = 0;  // what each point adds to the storage, told to beforeGrowth

  ode::OdeResult operator()(const ode::RightHandSide& f, double t0, double tf, const Vector& y0,
                            const ode::OdeOptions& options) {
    const std::size_t n = steps.at(calls.size());
    ode::OdeResult result;
    result.n = std::size_t(y0.size());
    Vector y = y0, dydt;
    f(t0, y, dydt);
    calls.push_back({t0, tf, y0, dydt, options});
    const auto deliver = [&](double t) {
      if (options.beforeGrowth) options.beforeGrowth(t, pointBytes);
      if (options.keepPoints) {
        result.t.push_back(t);
        result.y.insert(result.y.end(), y.data(), y.data() + y.size());
      }
      ++result.points;
      result.last.assign(y.data(), y.data() + y.size());
    };
    deliver(t0);
    options.outputFcn(t0, y, ode::OutputFlag::kInit);
    const double h = (tf - t0) / double(n);
    const auto parts = static_cast<std::size_t>(std::ceil(std::abs(h) / kLongest));
    for (std::size_t k = 1; k <= n; ++k) {
      const double t = k == n ? tf : t0 + double(k) * h;
      for (std::size_t part = 1; part < parts; ++part) {
        y += (h / double(parts)) * dydt;
        f(t - h + double(part) * (h / double(parts)), y, dydt);
      }
      y += (h / double(parts)) * dydt;
      f(t, y, dydt);
      options.outputFcn(t, y, ode::OutputFlag::kStep);
      deliver(t);
    }
    options.outputFcn(tf, y, ode::OutputFlag::kDone);
    return result;
  }
};

class SolverDispatchTest : public ::testing::Test {
 protected:
  // Set A under a light that holds, states reported by codes 1-7, 22, 26, tables planned
  // for 5 rows.
  void SetUp() override {
    std::vector<double> P(34);
    for (std::size_t k = 0; k < P.size(); ++k) P[k] = 0.3 + 0.01 * double(k);
    state_ = stateWithLight(P, 1);
    state_.OPREQUIRED = {1, 2, 3, 4, 5, 6, 7, 22, 26};
    state_.OUTPUT.assign(9, 0.0);
    state_.RESULTS = Table(5, 9);
    state_.TIME_POINTS = Table(5, 1);
  }

  std::uint64_t run(const std::vector<TimeSpan>& spans, const std::string& name = "euler") {
    const SolverEntry table[] = {
        {"euler", SolverKind::kIntegrator,
         [this](const ode::RightHandSide& f, double t0, double tf, const Vector& y0,
                const ode::OdeOptions& options) { return euler_(f, t0, tf, y0, options); }},
        {"later", SolverKind::kIntegrator, {}},
        {"cycle", SolverKind::kLimitCycle, {}},
    };
    return runSolverWith(table, state_, context_, files_, name, options_, spans, y0_);
  }

  RunState state_;
  RunContext context_;
  MemoryFileSystem files_;
  OdeRunOptions options_{2, 0.5, 1e-4, 1e-7};
  std::vector<double> y0_{1, 2, 3, 4, 5, 6, 7, 0.5, 0.25};
  EulerStandIn euler_;
};

TEST_F(SolverDispatchTest, RowsAreTheReturnedTimesLessTheRepeatedSpanStarts) {
  euler_.steps = {7, 11, 8};  // the calls return 8, 12 and 9 times
  EXPECT_EQ(run({{0, 10}, {10, 30}, {30, 48}}), 27U);
  EXPECT_EQ(state_.WriteData.NextRow, 27U);
  ASSERT_EQ(state_.TIME_POINTS.rows(), 27U);
  EXPECT_EQ(state_.TIME_POINTS.at(0, 0), 0);
  EXPECT_EQ(state_.TIME_POINTS.at(7, 0), 10);
  EXPECT_EQ(state_.TIME_POINTS.at(18, 0), 30);
  EXPECT_EQ(state_.TIME_POINTS.at(26, 0), 48);
  for (std::uint64_t row = 1; row < 27; ++row) {
    EXPECT_GT(state_.TIME_POINTS.at(row, 0), state_.TIME_POINTS.at(row - 1, 0));
  }
}

TEST_F(SolverDispatchTest, EachSpanStartsFromThePreviousEndWithItsPerturbationsApplied) {
  state_.STATE_PET = {{2, 0, 9, 'a'}, {3, 10, 0.5, 'f'}, {2, 20, 1, '+'}};
  euler_.steps = {4, 4};
  run({{0, 10}, {10, 48}});
  ASSERT_EQ(euler_.calls.size(), 2U);

  // The perturbation at time 0 acts before the first call, and row 1 shows it.
  std::vector<double> first = y0_;
  first[1] = 9;
  EXPECT_EQ(euler_.calls[0].y0, Eigen::Map<const Vector>(first.data(), 9));
  EXPECT_EQ(state_.RESULTS.at(0, 1), 9);

  // The second call starts from the first call's end, with state 3 halved; the row at
  // t = 10 (the first call's end) shows the value before the perturbation.
  EXPECT_EQ(euler_.calls[1].y0(2), 0.5 * state_.RESULTS.at(4, 2));
  EXPECT_EQ(state_.TIME_POINTS.at(4, 0), 10);
  for (const Eigen::Index k : {0, 1, 3, 4, 5, 6}) {
    EXPECT_EQ(euler_.calls[1].y0(k), state_.RESULTS.at(4, std::size_t(k)));
  }
  EXPECT_EQ(euler_.calls[1].y0(7), state_.RESULTS.at(4, 7));  // code 22 is state 8
}

TEST_F(SolverDispatchTest, TheIntegratorGetsTheModelTheSettingsAndTheJumpTimes) {
  state_.LD_DEF = tableOf({{0, 1}, {12, 0}, {24, 1}});
  state_.PARAM_PET = {{5, 3, 7, 2, 'f'}};
  euler_.steps = {3};
  run({{0, 24}});
  ASSERT_EQ(euler_.calls.size(), 1U);
  const EulerStandIn::Call& call = euler_.calls[0];
  EXPECT_EQ(call.t0, 0);
  EXPECT_EQ(call.tf, 24);
  EXPECT_EQ(call.options.refine, 2);
  EXPECT_EQ(call.options.maxStep, 0.5);
  EXPECT_EQ(call.options.relTol, 1e-4);
  EXPECT_EQ(call.options.absTol, 1e-7);
  EXPECT_EQ(call.options.breakpoints, (std::vector<double>{3, 7, 12, 24}));  // sorted

  RunState fresh = stateWithLight(state_.PARAM_VALS, 1);
  fresh.LD_DEF = state_.LD_DEF;
  fresh.PARAM_PET = state_.PARAM_PET;
  Model freshModel(fresh);
  Vector dydt;
  equations(freshModel, 0, call.y0, dydt);
  EXPECT_EQ(call.dydt0, dydt);

  // The model's own Jacobian, bound to the run state, at the time it is asked for.
  ASSERT_TRUE(call.options.jacobian);
  Matrix given, model;
  call.options.jacobian(13, call.y0, given);
  jacobian(freshModel, 13, call.y0, model);
  EXPECT_EQ(given, model);
  EXPECT_EQ(given(0, 6), 0);  // P(1)·L in the dark of t = 13
}

TEST_F(SolverDispatchTest, EachSpanGetsTheJumpTimesItCanMeet) {
  state_.LD_DEF = tableOf({{0, 1}, {12, 0}, {24, 1}, {36, 0}});
  state_.PARAM_PET = {{5, 30, 3, 2, 'f'}, {6, 10, 11, 2, 'f'}, {7, 3, 5, 2, 'f'}};
  euler_.steps = {1, 1, 1};
  run({{0, 10}, {10, 30}, {30, 20}});
  ASSERT_EQ(euler_.calls.size(), 3U);
  using Times = std::vector<double>;
  EXPECT_EQ(euler_.calls[0].options.breakpoints, (Times{3, 5, 10}));
  EXPECT_EQ(euler_.calls[1].options.breakpoints, (Times{10, 11, 12, 24, 30}));
  EXPECT_EQ(euler_.calls[2].options.breakpoints, (Times{24, 30}));
}

TEST_F(SolverDispatchTest, NoSpansMeanNoCallAndNoRows) {
  EXPECT_EQ(run({}), 0U);
  EXPECT_TRUE(euler_.calls.empty());
  EXPECT_EQ(state_.RESULTS.storedRows(), 0U);
}

TEST_F(SolverDispatchTest, KnownNamesWithoutASolverEndTheRunAtTheirFirstSpan) {
  EXPECT_EQ(failureOf([&] {
              run({{0, 10}}, "later");
            }),
            "The solver \"later\" is not available in this version.");
  EXPECT_EQ(failureOf([&] {
              run({{0, 10}}, "cycle");
            }),
            "The solver \"cycle\" is not available in this version.");
}

TEST_F(SolverDispatchTest, ANameOfNoSolverFailsForTheUnsetSolutionAfterTheFirstPerturbations) {
  const std::string names =
      "(the solvers are ode45, ode23, ode113, ode23s, ode23t, ode23tb, ode15s and bvp4c)";
  for (const std::string name : {"ODE45", "ode45 ", "", "Ode23", "bvp4C"}) {
    EXPECT_EQ(failureOf([&] {
                runSolver(state_, context_, files_, name, options_, {{0, 10}, {10, 20}}, y0_);
              }),
              messages::unsetValue("r", "no solver is named \"" + name + "\" " + names +
                                            ", so no solver call gave the solution that a "
                                            "span ends with."));
  }
  // state_t runs first: a perturbation at time 0 that cannot act ends the run before the
  // name is looked at.
  state_.STATE_PET = {{0, 0, 1, 'a'}};
  EXPECT_EQ(failureOf([&] {
              runSolver(state_, context_, files_, "ODE45", options_, {{0, 10}}, y0_);
            }),
            "\"m.stpt\" record 1 perturbs state 0, which is not a state number.");
}

// Settings the integrators cannot take are refused in the user's words where the first
// integrator call would have seen them: after the first span's perturbations and the
// solver's name, before the call. Without a span no integrator sees them.
TEST_F(SolverDispatchTest, SettingsTheIntegratorsCannotTakeAreRefusedAsWritten) {
  struct Case {
    const char *relt, *abst, *maxStep, *refine;
    std::string failure;  // empty: the integrator is called
  };
  const auto refused = [](const std::string& key, const std::string& text,
                          const std::string& rule) {
    return "\"Settings.txt\": the value of \"" + key + "\" must be " + rule + ", not \"" + text +
           "\".";
  };
  const std::string finite = "a finite positive number";
  const std::string positive = "a positive number (Inf for no limit)";
  const std::string refine = "a number below 2147483648 (below 1 counts as 1)";
  const Case cases[] = {
      {"1e-4", "1e-7", "0.5", "2", ""},
      {"abc", "1e-7", "0.5", "2", refused("relt", "abc", finite)},
      {"Inf", "1e-7", "0.5", "2", refused("relt", "Inf", finite)},
      {"0", "1e-7", "0.5", "2", refused("relt", "0", finite)},
      {"-1e-6", "nan", "0", "Inf", refused("relt", "-1e-6", finite)},  // the first in order
      {"1e-4", " nan", "0", "Inf", refused("abst", " nan", finite)},
      {"1e-4", "-Inf", "0.5", "2", refused("abst", "-Inf", finite)},
      {"1e-4", "1e-7", "0", "Inf", refused("maxStep", "0", positive)},
      {"1e-4", "1e-7", "fast", "2", refused("maxStep", "fast", positive)},
      {"1e-4", "1e-7", "-2", "2", refused("maxStep", "-2", positive)},
      {"1e-4", "1e-7", "Inf", "2", ""},
      {"1e-4", "1e-7", "0.5", "Inf", refused("refine", "Inf", refine)},
      {"1e-4", "1e-7", "0.5", "2147483648", refused("refine", "2147483648", refine)},
      {"1e-4", "1e-7", "0.5", "2147483647", ""},
      {"1e-4", "1e-7", "0.5", "four", ""},  // NaN acts as 1
      {"1e-4", "1e-7", "0.5", "-Inf", ""},
      {"1e-4", "1e-7", "0.5", "0.5", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.relt) + " " + c.abst + " " + c.maxStep + " " + c.refine);
    const auto source = [](const char* key, const char* text) {
      return SettingSource{"Settings.txt", key, text};
    };
    options_ = OdeRunOptions{str2double(c.refine),       str2double(c.maxStep),
                             str2double(c.relt),         str2double(c.abst),
                             source("refine", c.refine), source("maxStep", c.maxStep),
                             source("relt", c.relt),     source("abst", c.abst)};
    euler_ = EulerStandIn{};
    euler_.steps = {2};
    state_.WriteData = {};
    EXPECT_EQ(failureOf([&] { run({{0, 10}}); }), c.failure.empty() ? "(no failure)" : c.failure);
    EXPECT_EQ(euler_.calls.size(), c.failure.empty() ? 1U : 0U);
  }

  // Checked once, where the first call would see them, and not at all without a span.
  options_.relTol = str2double("abc");
  options_.relTolSource = SettingSource{"Settings.txt", "relt", "abc"};
  EXPECT_EQ(run({}), 0U);
  EXPECT_EQ(failureOf([&] {
              run({{0, 10}}, "later");
            }),
            "The solver \"later\" is not available in this version.");
  state_.STATE_PET = {{0, 0, 1, 'a'}};
  EXPECT_EQ(failureOf([&] {
              run({{0, 10}});
            }),
            "\"m.stpt\" record 1 perturbs state 0, which is not a state number.");
}

// The tables and the integrator's points share the run's memory limit: the first growth
// that does not fit ends the run, with the time reached, the rows and the settings that the
// message reasons from; a call's points are given back when the call is done.
TEST_F(SolverDispatchTest, GrowthBeyondTheMemoryLimitEndsTheRunWithTheTimeReached) {
  const auto budgetedTables = [this] {
    context_.memory.setLimit(MemoryBudget::kMegabyte);
    state_.RESULTS = Table(5, 9, context_.memory);
    state_.TIME_POINTS = Table(5, 1, context_.memory);
  };
  const auto expected = [this](double reached) {
    return memoryLimitMessage({"euler", false, MemoryLimit{MemoryBudget::kMegabyte}, 0, 10, reached,
                               state_.WriteData.NextRow.value_or(0), 10, 0.5, 2});
  };
  budgetedTables();

  // Points of 100 bytes fit, and are given back after the call.
  euler_.steps = {10, 10};
  euler_.pointBytes = 100;
  run({{0, 10}});
  EXPECT_EQ(context_.memory.held(),
            state_.RESULTS.chargedBytes() + state_.TIME_POINTS.chargedBytes());

  // A point of 2 MB does not: the next call ends at its first point, before it is stored
  // or sampled.
  euler_.pointBytes = 2 * MemoryBudget::kMegabyte;
  const std::string pointRefused = failureOf([&] { run({{0, 10}}); });
  EXPECT_EQ(state_.WriteData.NextRow, 11U);
  EXPECT_EQ(pointRefused, expected(0));

  // Rows of 80 bytes, whose storage doubles: 8192 rows fit in 1 MB, 16384 do not; the run
  // ends at the time of row 8193.
  state_ = stateWithLight(state_.PARAM_VALS, 1);
  context_ = RunContext();
  state_.OPREQUIRED = {1, 2, 3, 4, 5, 6, 7, 22, 26};
  state_.OUTPUT.assign(9, 0.0);
  budgetedTables();
  euler_ = {};
  euler_.steps = {100'000};
  const std::string rowRefused = failureOf([&] { run({{0, 10}}); });
  ASSERT_EQ(state_.WriteData.NextRow, 8193U);
  EXPECT_EQ(rowRefused, expected(8192 * 1e-4));
}

// The trajectory is held once, in the tables: a real integrator run whose tables just fit
// the run's memory, and could not hold a copy of every point beside them, succeeds, and
// leaves only the tables charged.
TEST_F(SolverDispatchTest, TheTablesAreTheOnlyCopyOfTheTrajectory) {
  options_.maxStep = 1e-3;  // Refine 2 over [0, 10]: about 20 000 rows of 80 bytes
  const auto fresh = [this](std::uint64_t limit) {
    state_ = stateWithLight(state_.PARAM_VALS, 1);
    context_ = RunContext();
    state_.OPREQUIRED = {1, 2, 3, 4, 5, 6, 7, 22, 26};
    state_.OUTPUT.assign(9, 0.0);
    context_.memory.setLimit(limit);
    state_.RESULTS = Table(5, 9, context_.memory);
    state_.TIME_POINTS = Table(5, 1, context_.memory);
  };
  const auto tables = [this] {
    return state_.RESULTS.chargedBytes() + state_.TIME_POINTS.chargedBytes();
  };
  const std::vector<TimeSpan> spans{{0, 10}};
  fresh(MemoryBudget::kDefaultLimit);
  const std::uint64_t rows = runSolver(state_, context_, files_, "ode45", options_, spans, y0_);
  const std::uint64_t full = tables();
  // Room for the tables with some to spare, not for the points beside them: 10 values of
  // every row.
  const std::uint64_t limit = full + full / 2 + 64 * 1024;
  const std::uint64_t points = rows * 10 * sizeof(double);
  ASSERT_GT(full + points, limit) << rows << " rows";

  fresh(limit);
  EXPECT_EQ(runSolver(state_, context_, files_, "ode45", options_, spans, y0_), rows);
  EXPECT_EQ(state_.WriteData.NextRow, rows);
  EXPECT_EQ(context_.memory.held(), tables());
}

TEST(SolverTableTest, TheEightNamesInTheirOrder) {
  std::vector<std::string> names;
  for (const SolverEntry& entry : solverTable()) names.emplace_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"ode45", "ode23", "ode113", "ode23s", "ode23t",
                                             "ode23tb", "ode15s", "bvp4c"}));
  EXPECT_EQ(solverTable().back().kind, SolverKind::kLimitCycle);
}

}  // namespace
}  // namespace zelquin
