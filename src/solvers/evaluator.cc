// The counted model evaluation that the driver lends the steppers.
#include "solvers/evaluator.h"

#include "platform/failure.h"
#include "solvers/ode_messages.h"

namespace zelquin::ode {

Evaluator::Evaluator(const RightHandSide& f, Eigen::Index n, OdeStats& stats)
    : f_(f), stats_(stats), lastY_(n) {}

void Evaluator::failOnSize(const Vector& dydt, const Vector& y) {
  throw Failure(messages::derivativeSize(std::size_t(dydt.size()), std::size_t(y.size())));
}

bool Evaluator::lastWasAt(double t, const Vector& y) const {
  return lastT_ == t && lastY_.size() == y.size() && (lastY_.array() == y.array()).all();
}

}  // namespace zelquin::ode
