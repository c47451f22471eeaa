// The first step size of the explicit one-step methods.
#include "solvers/initial_step.h"

#include <algorithm>
#include <cmath>

#include "solvers/error_norm.h"

namespace zelquin::ode {

namespace {

constexpr double kSafety = 0.8;

}  // namespace

double initialStepGuess(const Vector& y0, const Vector& f0, double relTol, double threshold,
                        double exponent, double hmax, double hmin) {
  double absh = hmax;
  const double rh = weightedMaxNorm(f0, y0, threshold) / (kSafety * std::pow(relTol, exponent));
  if (absh * rh > 1) absh = 1 / rh;
  return std::max(absh, hmin);
}

}  // namespace zelquin::ode
