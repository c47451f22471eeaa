// The Jacobian of the implicit integrators.
#include "solvers/jacobian_source.h"

#include <string>

#include "platform/failure.h"

namespace zelquin::ode {

// Fills J from the caller's function or by finite differences whose model calls go through the
// shared Evaluator; counted_ captures this, so the object must stay where it was constructed.
JacobianSource::JacobianSource(const JacobianFunction& given, Evaluator& f, OdeStats& stats,
                               double threshold)
    : given_(given),
      f_(f),
      stats_(stats),
      threshold_(threshold),
      counted_([this](double t, const Vector& y, Vector& dydt) { f_(t, y, dydt); }) {}

void JacobianSource::operator()(double t, const Vector& y, const Vector& fy, Matrix& J) {
  // Counted before the work, so a Jacobian rejected below for its shape is included.
  ++stats_.jacobians;
  if (given_) {
    given_(t, y, J);
    // Checked after the call because the caller's function can resize J; 2 x 3 for 2 states
    // throws.
    if (J.rows() != y.size() || J.cols() != y.size()) {
      throw Failure("The Jacobian has " + std::to_string(J.rows()) + " x " +
                    std::to_string(J.cols()) + " entries for " + std::to_string(y.size()) +
                    " states.");
    }
    return;
  }
  numerical_(counted_, t, y, fy, threshold_, J);
}

}  // namespace zelquin::ode
