// The watch for a pole of the model between two delivered points.
#include "engine/pole_watch.h"

#include <optional>

#include "platform/failure.h"
#include "platform/message_numbers.h"
#include "solvers/ode_messages.h"

namespace zelquin {

// The parameters are copied because the caller passes the run's own P, which later evaluations can
// change before the next point is checked.
void PoleWatch::start(double t, const Vector& y, const std::vector<double>& P) {
  t_ = t;
  y_ = y;
  P_ = P;
}

void PoleWatch::next(double t, const Vector& y, const std::vector<double>& P) {
  // Going forward from 10 to 12, the step ran under the parameters kept from 10; going back from
  // 12 to 10, under those just given for 10.
  const std::vector<double>& ofStep = t > t_ ? P_ : P;
  if (const std::optional<PoleCrossing> pole = poleBetween(ofStep, y_, y)) {
    throw Failure(polePassedMessage(t_, t, *pole));
  }
  // The new point replaces the old one only after the check, which needs both ends of the step.
  start(t, y, P);
}

std::string polePassedMessage(double from, double to, const PoleCrossing& pole) {
  using ode::messages::timeText;
  // Times closer than their printed digits show read as one.
  const std::string where = timeText(from) == timeText(to)
                                ? "at t = " + timeText(to)
                                : "between t = " + timeText(from) + " and t = " + timeText(to);
  return "The solution passes a pole of the model " + where + ": the denominator of " +
         std::string(pole.term) + ", a term of the derivative of state " +
         std::to_string(pole.state) + ", goes from " + significantText(pole.before, 3) + " to " +
         significantText(pole.after, 3) +
         ", so that derivative is not finite in between, and the model has no solution past "
         "it.";
}

}  // namespace zelquin
