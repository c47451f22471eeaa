// The model's formulas, written once: the nine derivatives and the thirty output codes from
// the parameters, the light and the powers of an evaluation. `equations` evaluates them
// with the inputs it leaves in the run state, the output rates with inputs of their own.
// Every formula is written in the order of its terms, so that with contraction off each one
// is evaluated exactly left to right: products and quotients first, then sums and
// differences.
#pragma once

#include <cmath>
#include <cstddef>

#include "model/model_size.h"
#include "platform/types.h"

namespace zelquin::formulas {

// What one evaluation uses: the parameters (P(k) is parameters[k - 1], at least 34 of them), the
// light, the darkness (1 - L, not below 0) and the four powers.
struct Inputs {
  const double* parameters;
  double L;
  double Dark;
  double y6P4;    // y(6)^P(4)
  double P3P4;    // P(3)^P(4)
  double P15P16;  // P(15)^P(16)
  double y3P16;   // y(3)^P(16)

  double P(std::size_t k) const { return parameters[k - 1]; }
};

// The nine derivatives at the state y (nine values) into dydt (resized to nine).
inline void derivatives(const Inputs& in, const Vector& state_y, Vector& dydt) {
  const auto P = [&in](std::size_t k) { return in.P(k); };
  const auto y = [&state_y](Eigen::Index k) { return state_y(k - 1); };
  const double L = in.L;
  const double Dark = in.Dark;
  const double y6P4 = in.y6P4;
  const double P3P4 = in.P3P4;
  const double P15P16 = in.P15P16;
  const double y3P16 = in.y3P16;
  dydt.resize(kStates);
  dydt(0) = P(1) * y(7) * L + P(2) * y6P4 / (P3P4 + y6P4) - P(5) * y(1) / (P(6) + y(1));
  dydt(1) = P(7) * y(1) + P(31) * y(8) - P(8) * y(2) + P(9) * y(3) - P(10) * y(2) / (P(11) + y(2));
  dydt(2) = P(8) * y(2) - P(9) * y(3) - P(12) * y(3) / (P(13) + y(3));
  dydt(3) = P(14) * P15P16 / (P15P16 + y3P16) - P(17) * y(4) / (P(18) + y(4));
  dydt(4) =
      P(19) * y(4) + P(33) * y(9) - P(20) * y(5) + P(21) * y(6) - P(22) * y(5) / (P(23) + y(5));
  dydt(5) = P(20) * y(5) - P(21) * y(6) - P(24) * y(6) / (P(25) + y(6));
  dydt(6) = P(34) + Dark * P(26) - P(27) * y(7) / (P(28) + y(7)) - P(29) * L * y(7);
  dydt(7) = P(30) - P(5) * y(8) / (P(6) + y(8));
  dydt(8) = P(32) - P(17) * y(9) / (P(18) + y(9));
}

// Whether `code` is one of the thirty output codes (a whole number from 1 to 30).
inline bool isOutputCode(double code) {
  return code >= 1 && code <= 30 && std::trunc(code) == code;
}

// The value of output code `code` (isOutputCode) at the state `state_y` (nine values). Codes
// 8 and 14 have forms of their own (not the production terms of dydt(1) and dydt(4)); 22
// and 26 are states 8 and 9.
inline double output(int code, const Inputs& in, const double* state_y) {
  const auto P = [&in](std::size_t k) { return in.P(k); };
  const auto y = [state_y](std::size_t k) { return state_y[k - 1]; };
  const double L = in.L;
  const double Dark = in.Dark;
  // clang-format off
  switch (code) {
    case 1: return y(1);
    case 2: return y(2);
    case 3: return y(3);
    case 4: return y(4);
    case 5: return y(5);
    case 6: return y(6);
    case 7: return y(7);
    case 8: return P(1) * y(7) * L + P(2) * y(6) / (P(3) + in.y6P4);
    case 9: return P(5) * y(1) / (P(6) + y(1));
    case 10: return P(7) * y(1);
    case 11: return P(8) * y(2) - P(9) * y(3);
    case 12: return P(10) * y(2) / (P(11) + y(2));
    case 13: return P(12) * y(3) / (P(13) + y(3));
    case 14: return P(14) / (P(15) + in.y3P16);
    case 15: return P(17) * y(4) / (P(18) + y(4));
    case 16: return P(19) * y(4);
    case 17: return P(20) * y(5) - P(21) * y(6);
    case 18: return P(22) * y(5) / (P(23) + y(5));
    case 19: return P(24) * y(6) / (P(25) + y(6));
    case 20: return Dark * P(26);
    case 21: return P(27) * y(7) / (P(28) + y(7)) + P(29) * L * y(7);
    case 22: return y(8);
    case 23: return P(30);
    case 24: return P(5) * y(8) / (P(6) + y(8));
    case 25: return P(31) * y(8);
    case 26: return y(9);
    case 27: return P(32);
    case 28: return P(17) * y(9) / (P(18) + y(9));
    case 29: return P(33) * y(9);
    case 30: return P(34);
    default: return 0;
  }
  // clang-format on
}

}  // namespace zelquin::formulas
