// The model keeps its light, temperature and parameter lookups between the times at which
// they change. Here they meet the walks they stand for at every evaluation of whole
// integrations: a light schedule with rows of equal times (the first rows among them), a
// temperature schedule whose rows fall between the light's switches, parameter windows that
// share ends, forward and backward, with an explicit solver and an implicit one (whose
// Jacobian looks the light up from the cursor and puts the cursor back).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "model/equations.h"
#include "model/jacobian.h"
#include "model/model_test_support.h"
#include "model/perturbations.h"
#include "model/schedules.h"
#include "solvers/ode_solver.h"
#include "support/read_numbers.h"

namespace zelquin {
namespace {

using testing::readNumbers;
using testing::tableOf;

const std::string kFixtures = std::string(ZELQUIN_SOURCE_DIR) + "/tests/fixtures/model_equations/";

// Bit for bit: -0 is not 0, and a NaN matches only the same NaN.
std::vector<std::uint64_t> bitsOf(const std::vector<double>& values) {
  std::vector<std::uint64_t> bits;
  for (const double v : values) bits.push_back(std::bit_cast<std::uint64_t>(v));
  return bits;
}
std::optional<std::uint64_t> bitsOf(const std::optional<double>& value) {
  if (!value) return std::nullopt;
  return std::bit_cast<std::uint64_t>(*value);
}

// Set A's model with schedules and windows whose times make the cursors work: rows of one
// time at the start, in the middle (three of them) and at a time the backward runs start
// from; light that goes from 1 to -0 and then to 0; temperatures between the light's times.
RunState scheduledState() {
  RunState state;
  state.modelname = "m";
  state.PARAM_VALS = readNumbers(kFixtures + "set_a/Params.txt");
  state.LD_DEF = tableOf({{0, 1},
                          {0, 0.5},
                          {5, 0.25},
                          {5, 0.75},
                          {10, 1},
                          {10, 1},
                          {10, -0.0},
                          {15, 0},
                          {20, 1},
                          {20, 0.5}});
  state.HAS_LD = 1;
  state.TEMP_DEF = tableOf({{0, 20}, {2.5, 21}, {7, 22}, {7, 23}, {12.25, 24}, {18, 25}});
  state.HAS_TEMP = 1;
  state.PARAM_PET = {{26, 3, 8, 1.5, 'f'},   // closes where the next opens
                     {26, 8, 14, 0.1, 'p'},  // and outlives the light's row at 10
                     {2, 14, 14, 9, 'a'},    // never acts
                     {5, 16, 0, 2, 'f'}};    // from 16 on for ever
  state.OPREQUIRED = {1, 2, 3, 4, 5, 6, 7, 22, 26};
  return state;
}

// Runs `solver` over [t0, tf] on the model of `state` and checks every evaluation of the
// model, and every Jacobian, against the walks of a twin run state.
void expectKeptLookupsAreTheWalks(const std::string& solver, double t0, double tf) {
  SCOPED_TRACE(solver + " from " + std::to_string(t0) + " to " + std::to_string(tf));
  RunState state = scheduledState();
  RunState twin = scheduledState();  // looks up by walking, every time
  Model model(state);
  std::size_t evaluations = 0;

  // The light and the parameters of an evaluation at t against the walks of the twin.
  const auto expectSameInputs = [&](double t, const std::vector<double>& light,
                                    const std::vector<double>& P) {
    std::vector<double> walked;
    LD(twin, t, walked);
    EXPECT_EQ(bitsOf(light), bitsOf(walked)) << "light at t = " << t;
    std::vector<double> parameters;
    Model fresh(twin);  // the rule's vector, from no earlier call
    param_t(fresh, t, parameters);
    EXPECT_EQ(bitsOf(P), bitsOf(parameters)) << "parameters at t = " << t;
  };

  ode::OdeOptions options;
  options.relTol = 1e-6;
  options.absTol = 1e-9;
  options.maxStep = 1;
  options.breakpoints = modelBreakpoints(state);
  options.keepPoints = false;
  options.jacobian = [&](double t, const Vector& y, Matrix& dfdy) {
    jacobian(model, t, y, dfdy);
    const std::optional<std::size_t> cursor = twin.LD_idx;
    expectSameInputs(t, model.jacobian.LD_VAL, model.jacobian.P);
    twin.LD_idx = cursor;
    EXPECT_EQ(state.LD_idx, twin.LD_idx) << "light cursor after the Jacobian at t = " << t;
  };
  const ode::RightHandSide f = [&](double t, const Vector& y, Vector& dydt) {
    ++evaluations;
    equations(model, t, y, dydt, Outputs::kWhenSampled);
    expectSameInputs(t, state.LD_VAL, state.P);
    EXPECT_EQ(state.LD_idx, twin.LD_idx) << "light cursor at t = " << t;
    const std::optional<double> temperature = TEMP(twin, t);
    EXPECT_EQ(bitsOf(state.TEMP_VAL), bitsOf(temperature)) << "temperature at t = " << t;
    EXPECT_EQ(state.TEMP_idx, twin.TEMP_idx) << "temperature cursor at t = " << t;
  };
  const Vector y0 = testing::vectorOf(readNumbers(kFixtures + "set_a/States.txt"));
  const ode::OdeResult result =
      solver == "ode45" ? ode::ode45(f, t0, tf, y0, options) : ode::ode15s(f, t0, tf, y0, options);
  EXPECT_EQ(result.stats.evaluations, evaluations);
  EXPECT_GT(evaluations, 10U);
}

// Backward, the model runs into a pole within a fraction of an hour from these states
// (tests/entry/e2e_breakdown_test.cc), so the backward spans are short ones across rows of
// one time.
TEST(KeptLookupsTest, EveryEvaluationSeesWhatTheWalksGive) {
  for (const std::string solver : {"ode45", "ode15s"}) {
    expectKeptLookupsAreTheWalks(solver, 0, 24);
    expectKeptLookupsAreTheWalks(solver, 10, 17);      // forward from three rows of one time
    expectKeptLookupsAreTheWalks(solver, 10.1, 9.9);   // backward across them
    expectKeptLookupsAreTheWalks(solver, 20, 19.8);    // backward from two rows of one time
    expectKeptLookupsAreTheWalks(solver, 0.1, -0.1);   // backward past the first rows
    expectKeptLookupsAreTheWalks(solver, 7.05, 6.95);  // backward across two temperatures
  }
}

}  // namespace
}  // namespace zelquin
