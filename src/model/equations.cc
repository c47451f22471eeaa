// The right-hand side of the nine-state oscillator and its thirty output codes (the formulas
// in model/formulas.h), with the inputs of the evaluation left in the run state.
#include "model/equations.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "model/formulas.h"
#include "model/level_power.h"
#include "model/model_size.h"
#include "model/parameter_store.h"
#include "model/perturbations.h"
#include "model/schedules.h"
#include "platform/failure.h"
#include "platform/message_numbers.h"
#include "platform/quoted_text.h"

namespace zelquin {
namespace {

// What the output codes of an evaluation keep of its state, while OUTPUT waits for them.
static_assert(std::tuple_size_v<decltype(std::declval<RunState&>().equations.latest.y)> == kStates);

// The reads of the nine derivatives in the order of evaluation: row by row, each formula
// from left to right ("P31" is parameter 31, "y8" state 8). Every parameter and state is
// read here, so the output codes never meet a missing one.
constexpr std::string_view kReadOrder =
    "P1 y7 P2 y6 P4 P3 P4 y6 P4 P5 y1 P6 y1 "
    "P7 y1 P31 y8 P8 y2 P9 y3 P10 y2 P11 y2 "
    "P8 y2 P9 y3 P12 y3 P13 y3 "
    "P14 P15 P16 P15 P16 y3 P16 P17 y4 P18 y4 "
    "P19 y4 P33 y9 P20 y5 P21 y6 P22 y5 P23 y5 "
    "P20 y5 P21 y6 P24 y6 P25 y6 "
    "P34 P26 P27 y7 P28 y7 P29 y7 "
    "P30 P5 y8 P6 y8 "
    "P32 P17 y9 P18 y9";

// Ends an evaluation whose parameter or state vector has the wrong length: at the first
// read of a missing entry, or, when none is missing, because the state is too long. Kept out
// of line: inlined into equations it costs the evaluation a few instructions.
[[noreturn, gnu::noinline]] void failOnLengths(const RunState& state, double t,
                                               std::size_t states) {
  const std::size_t parameters = state.P.size();
  for (std::size_t at = 0; at < kReadOrder.size();) {
    const std::size_t end = std::min(kReadOrder.find(' ', at), kReadOrder.size());
    const char kind = kReadOrder[at];
    const std::size_t number = std::stoul(std::string(kReadOrder.substr(at + 1, end - at - 1)));
    at = end + 1;
    if (kind == 'P' && number > parameters) {
      if (parameters == state.PARAM_VALS.size()) {
        throw Failure("The model reads parameter " + std::to_string(number) +
                      ", but \"Params.txt\" gave only " + countText(parameters, "parameter") + ".");
      }
      throw Failure("The model reads parameter " + std::to_string(number) + ", but at t = " +
                    numberText(t) + " there are only " + countText(parameters, "parameter") +
                    " (\"Params.txt\" gave " + std::to_string(state.PARAM_VALS.size()) + ").");
    }
    if (kind == 'y' && number > states) {
      throw Failure("The model reads state " + std::to_string(number) +
                    ", but the state vector has only " + countText(states, "value") + ".");
    }
  }
  throw Failure("The model has " + std::to_string(kStates) + " states, but the state vector has " +
                countText(states, "value") + ".");
}

// The parameters that the model raises to the power of another parameter: P(3)^P(4) and
// P(15)^P(16). A negative one under an exponent that is not a whole number has no real
// power; that is no rounding error but a wrong parameter, so the run ends naming it.
void checkPoweredParameters(const RunState& state, double t) {
  constexpr std::size_t kPowered[][2] = {{3, 4}, {15, 16}};
  for (const auto& [base, exponent] : kPowered) {
    const double value = state.P[base - 1];
    const double power = state.P[exponent - 1];
    if (!(value < 0) || std::trunc(power) == power) continue;
    // As "Params.txt" gave them, or changed by a perturbation in force.
    const auto given = [&state](std::size_t k) {
      if (k > state.PARAM_VALS.size()) return false;
      const double v = state.P[k - 1];
      const double g = state.PARAM_VALS[k - 1];
      return v == g || (std::isnan(v) && std::isnan(g));
    };
    const bool asGiven = given(base) && given(exponent);
    throw Failure(
        "Parameter " + std::to_string(base) + " must not be negative while parameter " +
        std::to_string(exponent) + " is not a whole number: at t = " + numberText(t) +
        " they are " + numberText(value) + " and " + numberText(power) +
        (asGiven ? " (from \"Params.txt\")."
                 : " (after the perturbations of " + quote(state.modelname + ".pmpt") + ")."));
  }
}

// The requested outputs of the evaluation at the state `state_y` (nine values) with light L,
// darkness Dark and the powers y(6)^P(4), y(3)^P(16), and the parameters in the run state's P.
void setOutputs(RunState& state, const double* state_y, double L, double Dark, double y6P4,
                double y3P16) {
  // Only the powers of states enter the outputs.
  const formulas::Inputs in{state.P.data(), L, Dark, y6P4, 0, 0, y3P16};
  // The requested outputs; any code that is none leaves its entry.
  std::vector<double>& OUTPUT = state.OUTPUT;
  const std::vector<double>& OPREQUIRED = state.OPREQUIRED;
  if (OUTPUT.size() < OPREQUIRED.size()) OUTPUT.resize(OPREQUIRED.size(), 0.0);
  for (std::size_t i = 0; i < OPREQUIRED.size(); ++i) {
    const double code = OPREQUIRED[i];
    if (!formulas::isOutputCode(code)) continue;
    OUTPUT[i] = formulas::output(static_cast<int>(code), in, state_y);
  }
}

}  // namespace

void equations(Model& model, double t, const Vector& state_y, Vector& dydt, Outputs outputs) {
  RunState& state = model.state;
  // The inputs at time t, left in the run state for the sampler.
  LD(model, t, state.LD_VAL);
  state.TEMP_VAL = TEMP(model, t);
  const std::uint64_t generation = param_t(model, t, state.P);

  if (state.LD_VAL.empty()) {
    throw Failure("The model needs a light value at t = " + numberText(t) +
                  ", but the run has no \"LD.txt\" with a light column.");
  }
  if (state.P.size() < kParameters || state_y.size() != kStates) {
    failOnLengths(state, t, static_cast<std::size_t>(state_y.size()));
  }
  // The powers of parameters alone, and the check of the powered parameters, once per
  // parameter vector: it changes only where a window opens or closes.
  Model::ParameterStore& store = parameterStore(model, generation, state.P);
  if (!store.checked) {
    checkPoweredParameters(state, t);
    store.checked = true;
  }

  const std::vector<double>& parameters = state.P;
  const double L = state.LD_VAL[0];
  double Dark = 1 - L;
  if (Dark < 0) Dark = 0;  // a comparison, not a maximum: a NaN light leaves Dark NaN

  // The powers, each computed once and used wherever the formulas raise the same base; those
  // of parameters alone come from the store.
  const double y6P4 = levelPower(state_y(5), parameters[3]);
  const double y3P16 = levelPower(state_y(2), parameters[15]);

  formulas::derivatives({parameters.data(), L, Dark, y6P4, store.P3P4, store.P15P16, y3P16},
                        state_y, dydt);

  auto& latest = state.equations.latest;
  if (outputs == Outputs::kNow) {
    setOutputs(state, state_y.data(), L, Dark, y6P4, y3P16);
    latest.outputsDue = false;
    return;
  }
  // A fixed-size copy: a few moves instead of a call of memcpy.
  Eigen::Map<Eigen::Matrix<double, kStates, 1>>(latest.y.data()) =
      Eigen::Map<const Eigen::Matrix<double, kStates, 1>>(state_y.data());
  latest.L = L;
  latest.Dark = Dark;
  latest.y6P4 = y6P4;
  latest.y3P16 = y3P16;
  latest.outputsDue = true;
}

void fillOutputs(RunState& state) {
  auto& latest = state.equations.latest;
  if (!latest.outputsDue) return;
  latest.outputsDue = false;
  setOutputs(state, latest.y.data(), latest.L, latest.Dark, latest.y6P4, latest.y3P16);
}

}  // namespace zelquin
