// The watch over an integration for a pole of the model passed between two delivered
// points (model/poles.h): no error estimate sees one whose distance from the solution is
// within the tolerance, so the integrator would go on hopping across it, in steps far
// above the smallest allowed, with a solution that is the model's no longer. The run ends
// there instead, naming where.
#pragma once

#include <string>
#include <vector>

#include "model/poles.h"
#include "platform/types.h"

namespace zelquin {

class PoleWatch {
 public:
  // The first point of an integrator call, after the perturbations of its span, with the
  // parameters of the latest evaluation (the one at that point).
  void start(double t, const Vector& y, const std::vector<double>& P);
  // The next delivered point, likewise; throws Failure when a pole lies between it and the
  // point before. The step between them used the parameters of the point at its lower
  // time: an evaluation at a time shows the inputs in force from that time on.
  void next(double t, const Vector& y, const std::vector<double>& P);

 private:
  double t_ = 0;
  Vector y_;
  std::vector<double> P_;
};

// The failure of a run whose solution passed `pole` between the times `from` and `to`.
std::string polePassedMessage(double from, double to, const PoleCrossing& pole);

}  // namespace zelquin
