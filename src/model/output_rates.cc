// The output codes' rates: each code's gradient in the states, from the formulas of
// model/formulas.h, dotted with the model's derivatives.
#include "model/output_rates.h"

#include <cstdint>
#include <string>

#include "model/formulas.h"
#include "model/level_power.h"
#include "model/model_size.h"
#include "model/parameter_store.h"
#include "model/perturbations.h"
#include "model/positions.h"
#include "model/slopes.h"
#include "platform/failure.h"

namespace zelquin {

OutputRate outputRate(Model& model, double code, double t, const Vector& state_y) {
  if (!formulas::isOutputCode(code)) {
    throw Failure("There is no output code " + numberText(code) +
                  ": the codes are the whole numbers from 1 to 30.");
  }
  // The inputs at time t, into storage of their own (as the Jacobian's).
  auto& work = model.outputRate;
  const std::uint64_t generation = inputsAside(model, t, work.LD_VAL, work.P);
  if (work.LD_VAL.empty() || work.P.size() < kParameters || state_y.size() != kStates) {
    throw Failure("The rate of output code " + numberText(code) + " at t = " + numberText(t) +
                  " needs a light value, 34 parameters and 9 states, but has " +
                  countText(work.LD_VAL.size(), "light value") + ", " +
                  countText(work.P.size(), "parameter") + " and " +
                  countText(static_cast<std::size_t>(state_y.size()), "state") + ".");
  }

  const std::vector<double>& parameters = work.P;
  const auto P = [&parameters](std::size_t k) { return parameters[k - 1]; };
  const auto y = [&state_y](Eigen::Index k) { return state_y(k - 1); };
  const double L = work.LD_VAL[0];
  double Dark = 1 - L;
  if (Dark < 0) Dark = 0;
  const Model::ParameterStore& store = parameterStore(model, generation, parameters);
  const double P3P4 = store.P3P4;
  const double P15P16 = store.P15P16;
  // The same parameters, light and state as the call before (bit for bit): its powers and
  // derivatives hold.
  const bool same = work.generation == generation && work.L == L &&
                    work.y.size() == state_y.size() && (work.y.array() == state_y.array()).all();
  if (!same) {
    work.generation.reset();  // until the derivatives are there
    work.y6P4 = levelPower(y(6), P(4));
    work.y3P16 = levelPower(y(3), P(16));
    formulas::derivatives({parameters.data(), L, Dark, work.y6P4, P3P4, P15P16, work.y3P16},
                          state_y, work.dydt);
    work.generation = generation;
    work.L = L;
    work.y = state_y;
  }
  const double y6P4 = work.y6P4;
  const double y3P16 = work.y3P16;
  const formulas::Inputs in{parameters.data(), L, Dark, y6P4, P3P4, P15P16, y3P16};
  const Vector& dydt = work.dydt;
  const auto f = [&dydt](Eigen::Index k) { return dydt(k - 1); };

  const int c = static_cast<int>(code);
  double rate = 0;
  switch (c) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
      rate = f(c);
      break;
    case 8: {
      // P(1)·y(7)·L + P(2)·y(6) / (P(3) + A), A = y(6)^P(4): the quotient's slope in y(6) is
      // (P(3) + A - y(6)·A') / (P(3) + A)^2.
      const double sum = P(3) + y6P4;
      const double slopeOfA = levelPowerSlope(y(6), P(4), y6P4);
      rate = P(1) * L * f(7) + P(2) * ((sum - y(6) * slopeOfA) / sum / sum) * f(6);
      break;
    }
    case 9:
      rate = removalSlope(P(5), P(6), y(1)) * f(1);
      break;
    case 10:
      rate = P(7) * f(1);
      break;
    case 11:
      rate = P(8) * f(2) - P(9) * f(3);
      break;
    case 12:
      rate = removalSlope(P(10), P(11), y(2)) * f(2);
      break;
    case 13:
      rate = removalSlope(P(12), P(13), y(3)) * f(3);
      break;
    case 14: {
      // P(14) / (P(15) + B), B = y(3)^P(16): the slope in y(3) is -P(14)·B' / (P(15) + B)^2.
      const double sum = P(15) + y3P16;
      rate = -P(14) * (levelPowerSlope(y(3), P(16), y3P16) / sum / sum) * f(3);
      break;
    }
    case 15:
      rate = removalSlope(P(17), P(18), y(4)) * f(4);
      break;
    case 16:
      rate = P(19) * f(4);
      break;
    case 17:
      rate = P(20) * f(5) - P(21) * f(6);
      break;
    case 18:
      rate = removalSlope(P(22), P(23), y(5)) * f(5);
      break;
    case 19:
      rate = removalSlope(P(24), P(25), y(6)) * f(6);
      break;
    case 21:
      rate = (removalSlope(P(27), P(28), y(7)) + P(29) * L) * f(7);
      break;
    case 22:
      rate = f(8);
      break;
    case 24:
      rate = removalSlope(P(5), P(6), y(8)) * f(8);
      break;
    case 25:
      rate = P(31) * f(8);
      break;
    case 26:
      rate = f(9);
      break;
    case 28:
      rate = removalSlope(P(17), P(18), y(9)) * f(9);
      break;
    case 29:
      rate = P(33) * f(9);
      break;
    default:
      break;  // 20, 23, 27, 30: the light and the parameters alone
  }
  return {formulas::output(c, in, state_y.data()), rate};
}

}  // namespace zelquin
