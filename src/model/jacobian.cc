// The model's Jacobian, entry by entry from the formulas of equations.cc. Each row holds
// the derivatives of one formula's terms: a linear flow k·y(j) gives k, a saturating
// removal V·y / (K + y) gives V·K / (K + y)^2, and the two Hill terms, a·A / (B + A) with
// A = y^n, give a·B·A' / (B + A)^2. Entries no formula reaches are 0.
#include "model/jacobian.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/level_power.h"
#include "model/model_size.h"
#include "model/parameter_store.h"
#include "model/perturbations.h"
#include "model/slopes.h"
#include "platform/failure.h"
#include "platform/message_numbers.h"

namespace zelquin {

void jacobian(Model& model, double t, const Vector& state_y, Matrix& dfdy) {
  // The inputs at time t, into storage of the Jacobian's own.
  auto& work = model.jacobian;
  const std::uint64_t generation = inputsAside(model, t, work.LD_VAL, work.P);

  // The model evaluated at the same point has already failed for any of these.
  if (work.LD_VAL.empty() || work.P.size() < kParameters || state_y.size() != kStates) {
    throw Failure("The model's Jacobian at t = " + numberText(t) + " needs a light value, " +
                  countText(kParameters, "parameter") + " and " +
                  countText(std::size_t(kStates), "state") + ", but has " +
                  countText(work.LD_VAL.size(), "light value") + ", " +
                  countText(work.P.size(), "parameter") + " and " +
                  countText(static_cast<std::size_t>(state_y.size()), "state") + ".");
  }

  // 1-based views, as the formulas are written.
  const std::vector<double>& parameters = work.P;
  const auto P = [&parameters](std::size_t k) { return parameters[k - 1]; };
  const auto y = [&state_y](Eigen::Index k) { return state_y(k - 1); };
  const double L = work.LD_VAL[0];

  // The powers of equations.cc and the slopes of the two that depend on a state.
  const double y6P4 = levelPower(y(6), P(4));
  const Model::ParameterStore& store = parameterStore(model, generation, parameters);
  const double P3P4 = store.P3P4;
  const double P15P16 = store.P15P16;
  const double y3P16 = levelPower(y(3), P(16));
  const double slopeOfY6P4 = levelPowerSlope(y(6), P(4), y6P4);
  const double slopeOfY3P16 = levelPowerSlope(y(3), P(16), y3P16);

  dfdy.setZero(kStates, kStates);  // keeps the storage of a 9 x 9 matrix
  const auto J = [&dfdy](Eigen::Index i, Eigen::Index j) -> double& { return dfdy(i - 1, j - 1); };

  // dydt(1) = P(1)·y(7)·L + P(2)·y(6)^P(4) / (P(3)^P(4) + y(6)^P(4)) - P(5)·y(1) / (P(6) + y(1))
  J(1, 1) = -removalSlope(P(5), P(6), y(1));
  J(1, 6) = hillSlope(P(2), P3P4, y6P4, slopeOfY6P4);
  J(1, 7) = P(1) * L;
  // dydt(2) = P(7)·y(1) + P(31)·y(8) - P(8)·y(2) + P(9)·y(3) - P(10)·y(2) / (P(11) + y(2))
  J(2, 1) = P(7);
  J(2, 2) = -P(8) - removalSlope(P(10), P(11), y(2));
  J(2, 3) = P(9);
  J(2, 8) = P(31);
  // dydt(3) = P(8)·y(2) - P(9)·y(3) - P(12)·y(3) / (P(13) + y(3))
  J(3, 2) = P(8);
  J(3, 3) = -P(9) - removalSlope(P(12), P(13), y(3));
  // dydt(4) = P(14)·P(15)^P(16) / (P(15)^P(16) + y(3)^P(16)) - P(17)·y(4) / (P(18) + y(4)):
  // the repression falls as y(3)^P(16) grows, d/dA of a·B / (B + A) = -a·B / (B + A)^2.
  J(4, 3) = -hillSlope(P(14), P15P16, y3P16, slopeOfY3P16);
  J(4, 4) = -removalSlope(P(17), P(18), y(4));
  // dydt(5) = P(19)·y(4) + P(33)·y(9) - P(20)·y(5) + P(21)·y(6) - P(22)·y(5) / (P(23) + y(5))
  J(5, 4) = P(19);
  J(5, 5) = -P(20) - removalSlope(P(22), P(23), y(5));
  J(5, 6) = P(21);
  J(5, 9) = P(33);
  // dydt(6) = P(20)·y(5) - P(21)·y(6) - P(24)·y(6) / (P(25) + y(6))
  J(6, 5) = P(20);
  J(6, 6) = -P(21) - removalSlope(P(24), P(25), y(6));
  // dydt(7) = P(34) + Dark·P(26) - P(27)·y(7) / (P(28) + y(7)) - P(29)·L·y(7)
  J(7, 7) = -removalSlope(P(27), P(28), y(7)) - P(29) * L;
  // dydt(8) = P(30) - P(5)·y(8) / (P(6) + y(8))
  J(8, 8) = -removalSlope(P(5), P(6), y(8));
  // dydt(9) = P(32) - P(17)·y(9) / (P(18) + y(9))
  J(9, 9) = -removalSlope(P(17), P(18), y(9));
}

}  // namespace zelquin
