// A recording model and output function for the output-protocol tests: every evaluation
// (time, state, derivative) and every output call (time, state, flag, and how many
// evaluations preceded it), in order.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/types.h"
#include "solvers/ode_solver.h"

namespace zelquin::ode::testing {

class Recorder {
 public:
  struct Evaluation {
    double t;
    Vector y;
    Vector dydt;
  };
  struct Output {
    double t;
    Vector y;
    OutputFlag flag;
    std::size_t evaluationsBefore;
  };

  // `f`, recording each call.
  RightHandSide model(RightHandSide f) {
    return [this, f = std::move(f)](double t, const Vector& y, Vector& dydt) {
      f(t, y, dydt);
      evaluations.push_back({t, y, dydt});
    };
  }

  // Records each call; returns 1 (stop) at the kStep call number `stopAt` (1-based), else 0.
  OutputFunction output(std::size_t stopAt = 0) {
    return [this, stopAt](double t, const Vector& y, OutputFlag flag) {
      outputs.push_back({t, y, flag, evaluations.size()});
      if (flag == OutputFlag::kStep) ++steps_;
      return stopAt != 0 && flag == OutputFlag::kStep && steps_ == stopAt ? 1 : 0;
    };
  }

  // The kStep calls only.
  std::vector<Output> points() const {
    std::vector<Output> found;
    for (const Output& o : outputs) {
      if (o.flag == OutputFlag::kStep) found.push_back(o);
    }
    return found;
  }

  // The evaluation just before output call `o`, or nullptr if there was none.
  const Evaluation* lastBefore(const Output& o) const {
    return o.evaluationsBefore == 0 ? nullptr : &evaluations[o.evaluationsBefore - 1];
  }

  std::vector<Evaluation> evaluations;
  std::vector<Output> outputs;

 private:
  std::size_t steps_ = 0;
};

// Bit-for-bit equality of two states.
inline bool sameBits(const Vector& x, const Vector& y) {
  return x.size() == y.size() && (x.array() == y.array()).all();
}

}  // namespace zelquin::ode::testing
