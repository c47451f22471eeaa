// The events on outputs of the package's jobs, and the phase response of the model's free
// cycle, for the package's circadian analyses (zelquin/circadian.py).
#include "python/events_module.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "entry/in_process_cycles.h"
#include "model/model_size.h"
#include "python/arrays.h"
#include "python/interruptible.h"

namespace py = pybind11;

namespace zelquin {

std::vector<OutputEvent> outputEventsOf(const std::vector<EventRequest>& requests) {
  static const std::map<std::string, OutputEventKind> kKinds = {
      {"peak", OutputEventKind::kPeak},
      {"trough", OutputEventKind::kTrough},
      {"rise", OutputEventKind::kRise},
      {"fall", OutputEventKind::kFall}};
  std::vector<OutputEvent> events;
  events.reserve(requests.size());
  for (const auto& [code, kind, level] : requests) {
    const auto found = kKinds.find(kind);
    if (found == kKinds.end()) {
      throw std::invalid_argument("kind must be \"peak\", \"trough\", \"rise\" or \"fall\", not " +
                                  py::repr(py::str(kind)).cast<std::string>());
    }
    events.push_back({code, found->second, level});
  }
  return events;
}

py::tuple eventTimesTuple(std::vector<OutputEventTime>&& found) {
  const auto m = py::ssize_t(found.size());
  py::array_t<double> times(m);
  py::array_t<py::ssize_t> index(m);
  py::array_t<double> states({m, py::ssize_t(kStates)});
  auto t = times.mutable_unchecked<1>();
  auto e = index.mutable_unchecked<1>();
  auto y = states.mutable_unchecked<2>();
  for (py::ssize_t k = 0; k < m; ++k) {
    const OutputEventTime& hit = found[std::size_t(k)];
    t(k) = hit.time;
    e(k) = py::ssize_t(hit.event);
    for (py::ssize_t j = 0; j < py::ssize_t(kStates); ++j) {
      y(k, j) = j < py::ssize_t(hit.state.size()) ? hit.state[std::size_t(j)] : 0.0;
    }
  }
  found.clear();
  return py::make_tuple(times, index, states);
}

namespace {

// The phase response of the job's free cycle through y0 at t0 over `period`: (t, y, z, dy,
// dz, light response, multipliers, L), rows per time, or the failure's text. The job is read
// as the run reads it (its memory limit included) and the work runs where an interrupt
// stops it.
py::object phaseResponseOfJob(std::map<std::string, std::string> texts, std::string model,
                              std::string tmax, double t0, double period,
                              const std::vector<double>& y0, double relTol, double absTol) {
  ode::PhaseResponseOptions options;
  options.relTol = relTol;
  options.absTol = absTol;
  JobInputs inputs{std::move(texts), std::move(model), std::move(tmax)};
  InProcessOutcome<ModelPhaseResponse> outcome =
      interruptible([&](const Cancellation& cancellation) {
        return phaseResponseInProcess(std::move(inputs), t0, period, y0, options, &cancellation);
      });
  if (outcome.stoppedBy != 0) return py::str(stoppedText(outcome.stoppedBy));
  if (!outcome.value) return py::str(outcome.failure);
  const ModelPhaseResponse& r = *outcome.value;
  const ode::PhaseResponse& p = r.response;
  std::vector<double> t = p.t;
  std::vector<double> light = r.light;
  // A row per time.
  return py::make_tuple(toArray(std::move(t)), toArray(Matrix(p.y.transpose())),
                        toArray(Matrix(p.z.transpose())), toArray(Matrix(p.dy.transpose())),
                        toArray(Matrix(p.dz.transpose())), toArray(std::move(light)),
                        toArray(p.floquet.multipliers), r.L);
}

}  // namespace

void addPhaseResponse(py::module_& m) {
  m.def("phase_response", &phaseResponseOfJob, py::arg("files"), py::arg("model"), py::arg("tmax"),
        py::arg("t0"), py::arg("period"), py::arg("y0"), py::arg("rtol"), py::arg("atol"),
        "The phase response of the job's free cycle through y0: (t, y, z, dy, dz, light, "
        "multipliers, L), or the failure's text.");
}

}  // namespace zelquin
