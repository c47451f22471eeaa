// Step-size control of the one-step methods.
#include "solvers/step_control.h"

#include <algorithm>
#include <cmath>

#include "platform/libm_pow.h"

namespace zelquin::ode {

double StepController::rejected(double absh, double err, double relTol, double hmin) {
  double factor = kLaterRejectionFactor;
  if (rejections_ == 0) {
    // err = Inf (a derivative that is not finite) gives the floor.
    factor = std::max(parameters_.firstRejectionFloor,
                      kSafety * libmPow(relTol / err, parameters_.exponent));
  }
  ++rejections_;
  return std::max(hmin, absh * factor);
}

double StepController::accepted(double absh, double err, double relTol) {
  double next = absh;
  heldByGrowthLimit_ = false;
  if (rejections_ == 0) {
    const double divisor = kAcceptSafety * libmPow(err / relTol, parameters_.exponent);
    heldByGrowthLimit_ = divisor <= 1 / kMaxGrowth;
    next = heldByGrowthLimit_ ? kMaxGrowth * absh : absh / divisor;
  }
  rejections_ = 0;
  return next;
}

}  // namespace zelquin::ode
