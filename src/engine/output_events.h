// The events on model outputs bound to the run: what the integrators locate for a caller of
// the engine that asks for the peaks, troughs or level crossings of output codes
// (RunContext::outputEvents), and where the found ones go (RunContext::outputEventTimes).
#pragma once

#include <vector>

#include "entry/run_context.h"
#include "model/model.h"
#include "solvers/ode_solver.h"

namespace zelquin {

// The integrators' event for `event`, bound to the model: a peak of code c is a falling
// crossing of dc/dt, a trough a rising one, where dc/dt is f's component for a state and
// (dc/dy) · f for a rate (model/output_rates.h); a rise or fall is a crossing of c - level.
// Its function works out the model beside the run, so it leaves every value a row is made of
// as it was, and it sees the light and the parameters in force at the time it is given (the
// integrators give it the side of a light switch that the step covers). Fails for a code
// that is none or a level that is not finite.
ode::Event outputEvent(Model& model, const OutputEvent& event);

// The integrators' events for `events`, in order (checked as outputEvent checks each).
std::vector<ode::Event> outputEvents(Model& model, const std::vector<OutputEvent>& events);

// Appends what one integration found to context.outputEventTimes.
void keepOutputEventTimes(RunContext& context, const std::vector<ode::EventHit>& hits);

}  // namespace zelquin
