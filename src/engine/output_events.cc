// The events on model outputs: each kind as an event function and a direction.
#include "engine/output_events.h"

#include <cmath>
#include <string>

#include "model/formulas.h"
#include "model/output_rates.h"
#include "model/positions.h"
#include "platform/failure.h"

namespace zelquin {
namespace {

// The switch has no default; the return after it answers for a value outside the four kinds.
std::string kindName(OutputEventKind kind) {
  switch (kind) {
    case OutputEventKind::kPeak:
      return "peaks";
    case OutputEventKind::kTrough:
      return "troughs";
    case OutputEventKind::kRise:
      return "rises";
    case OutputEventKind::kFall:
      return "falls";
  }
  return "events";
}

}  // namespace

// The code is checked before the kind, so a bad one fails here and not in the middle of an
// integration. The returned function holds `model` by reference, so the model must outlive the
// event; the code and the level are copied.
ode::Event outputEvent(Model& model, const OutputEvent& event) {
  const double code = event.code;
  if (!formulas::isOutputCode(code)) {
    throw Failure("The " + kindName(event.kind) + " of output code " + numberText(code) +
                  " cannot be located: the codes are the whole numbers from 1 to 30.");
  }
  switch (event.kind) {
    // For an output that runs as sin t, the rate cos t falls through zero at the peak, t = pi/2,
    // and rises through it at the trough, t = 3 pi/2.
    case OutputEventKind::kPeak:
    case OutputEventKind::kTrough:
      return {
          [&model, code](double t, const Vector& y) { return outputRate(model, code, t, y).rate; },
          event.kind == OutputEventKind::kPeak ? ode::EventDirection::kFalling
                                               : ode::EventDirection::kRising};
    // These kinds alone use the level, so it is checked after the switch: a peak or trough is
    // accepted whatever its level holds.
    case OutputEventKind::kRise:
    case OutputEventKind::kFall:
      break;
  }
  const double level = event.level;
  if (!std::isfinite(level)) {
    throw Failure("The " + kindName(event.kind) + " of output code " + numberText(code) +
                  " through the level " + numberText(level) +
                  " cannot be located: the level must be a finite number.");
  }
  // Subtracting the level turns the crossing into one of zero: with level 2, an output going from
  // 1.5 to 2.5 gives -0.5 to 0.5, a rise.
  return {[&model, code, level](double t, const Vector& y) {
            return outputRate(model, code, t, y).value - level;
          },
          event.kind == OutputEventKind::kRise ? ode::EventDirection::kRising
                                               : ode::EventDirection::kFalling};
}

std::vector<ode::Event> outputEvents(Model& model, const std::vector<OutputEvent>& events) {
  std::vector<ode::Event> bound;
  bound.reserve(events.size());
  for (const OutputEvent& event : events) bound.push_back(outputEvent(model, event));
  return bound;
}

void keepOutputEventTimes(RunContext& context, const std::vector<ode::EventHit>& hits) {
  // The dispatch calls this after each span's integration, so appending keeps the hits of earlier
  // spans ahead of the later ones.
  for (const ode::EventHit& hit : hits) {
    context.outputEventTimes.push_back(
        {hit.t, hit.index, std::vector<double>(hit.y.data(), hit.y.data() + hit.y.size())});
  }
}

}  // namespace zelquin
