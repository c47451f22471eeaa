// The location of the events of an integration (OdeOptions::events): the looks at every
// event function, the sign each one had last, and the search for a crossing on a step's
// continuous extension. The driver calls it only once the points of a step have been
// delivered, so that no event function runs between an evaluation of the model and the
// point it belongs to; it touches neither the stepper's state nor the counted model.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/types.h"
#include "solvers/ode_solver.h"
#include "solvers/stepper.h"

namespace zelquin::ode {

class EventLocator {
 public:
  // The crossings go to `hits`, in the order of the integration; the calls of the event
  // functions are counted in stats.eventEvaluations. With no events it holds no storage,
  // and every call returns at once.
  EventLocator(const std::vector<Event>& events, Eigen::Index n, OdeStats& stats,
               std::vector<EventHit>& hits);

  bool active() const { return !events_.empty(); }

  // The first look, at (t, y), where the model is seen at `at` (the side of a jump at t
  // that the first step covers).
  void start(double t, double at, const Vector& y);

  // The looks within the step just accepted: its Refine points j / refine for j = 1 to
  // `refinePoints` (those delivered), then its end (t = span.tNew, y = `end`) if `withEnd`.
  // A crossing between two looks is searched for on the stepper's continuous extension,
  // which still answers for this step.
  void step(const Stepper& stepper, const StepSpan& span, std::size_t refine,
            std::size_t refinePoints, bool withEnd, const Vector& end);

  // The look on the far side of a jump at t (the end of the step just taken), where the
  // model is seen at `at`: a change of sign from the look before, on the near side, is a
  // crossing at t.
  void jump(double t, double at, const Vector& y);

 private:
  // What is known of one event function.
  struct Record {
    double last = 0;  // its value at the latest look
    int sign = 0;     // that of the latest look with a value other than 0; 0: none yet
    // The looks since then gave exactly 0, from zeroT (at the state zeroY) on.
    bool zeroPending = false;
    double zeroT = 0;
    Vector zeroY;
  };

  // The look at nominal time tau and state y, with the model seen at `at`. Within a step
  // (`span` not null) the previous look was at prevT_ in the same step.
  void look(double tau, double at, const Vector& y, const Stepper* stepper, const StepSpan* span);
  double evaluate(std::size_t index, double at, const Vector& y);
  void report(std::size_t index, double t, const Vector& y, bool rising);
  // Puts the crossings found since `from` into the order of the integration.
  void order(std::size_t from);

  const std::vector<Event>& events_;
  OdeStats& stats_;
  std::vector<EventHit>& hits_;
  std::vector<Record> records_;
  double forward_ = 1;  // +1 or -1: the direction of the integration, from the first step
  double prevT_ = 0;    // the time of the latest look
  Vector look_;         // a Refine point's state
  Vector work_;         // a state on the continuous extension during a search
};

}  // namespace zelquin::ode
