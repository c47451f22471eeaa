// Placeholder integrators until the explicit Runge-Kutta pair lands; removed then.
#include "platform/failure.h"
#include "platform/ode/ode_solver.h"

namespace zelquin::ode {

OdeResult ode45(const RightHandSide&, double, double, const Vector&, const OdeOptions&) {
  throw Failure("The integrator \"ode45\" is not available yet.");
}
OdeResult ode23(const RightHandSide&, double, double, const Vector&, const OdeOptions&) {
  throw Failure("The integrator \"ode23\" is not available yet.");
}

}  // namespace zelquin::ode
