// The events and the phase responses of the zelquin package's extension: what the engine
// module takes and gives for the events on outputs of its jobs, and the functions of the
// extension that belong to the circadian analyses.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <tuple>
#include <vector>

#include "entry/run_context.h"
#include "entry/run_state.h"

namespace zelquin {

// An event as the package hands it: (output code, "peak" | "trough" | "rise" | "fall", level).
using EventRequest = std::tuple<double, std::string, double>;

// The events for a job, from the package's requests. Throws std::invalid_argument (a
// ValueError in Python) for a kind that is none of the four.
std::vector<OutputEvent> outputEventsOf(const std::vector<EventRequest>& requests);

// The events a job found, as (times, event indices, states): a 1-d array, a 1-d array of
// integers and an array of one row of nine states per event.
pybind11::tuple eventTimesTuple(std::vector<OutputEventTime>&& found);

// Adds the phase response of the model's free cycle (phase_response) to the module.
void addPhaseResponse(pybind11::module_& m);

}  // namespace zelquin
