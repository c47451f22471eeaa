// The events on outputs of the package's jobs, and the phase response of the model's free
// cycle, for the package's circadian analyses (zelquin/circadian.py).
#include "python/events_module.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <map>
#include <stdexcept>
#include <utility>

#include "engine/model_phase_response.h"
#include "entry/zelquin.h"
#include "input/environment_reader.h"
#include "input/model_files_reader.h"
#include "input/perturbation_reader.h"
#include "input/settings_reader.h"
#include "model/model_size.h"
#include "platform/memory_file_system.h"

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
// dz, light response, multipliers, L), rows per time, or the failure's text.
py::object phaseResponseOfJob(std::map<std::string, std::string> texts, const std::string& model,
                              const std::string& tmax, double t0, double period,
                              const std::vector<double>& y0, double relTol, double absTol) {
  ModelPhaseResponse r;
  const std::optional<std::string> failure = failureOf([&] {
    MemoryFileSystem files;
    files.files = std::move(texts);
    RunState state;
    state.modelname = model;
    ReadSettings(state, files);
    ReadModelFiles(state, files, model, tmax);
    ReadEnvironmentFiles(state, files);
    ReadPerturbationFiles(state, files, model);
    state.OUTPUT.assign(state.OPREQUIRED.size(), 0.0);
    ode::PhaseResponseOptions options;
    options.relTol = relTol;
    options.absTol = absTol;
    const py::gil_scoped_release released;
    r = phaseResponseOfModel(state, t0, period,
                             Eigen::Map<const Vector>(y0.data(), Eigen::Index(y0.size())), options);
  });
  if (failure) return py::str(*failure);
  const ode::PhaseResponse& p = r.response;
  const auto m = py::ssize_t(p.t.size());
  const auto n = py::ssize_t(p.y.rows());
  // A row per time.
  const auto rows = [m, n](const Matrix& columns) {
    py::array_t<double> out({m, n});
    auto v = out.mutable_unchecked<2>();
    for (py::ssize_t k = 0; k < m; ++k) {
      for (py::ssize_t j = 0; j < n; ++j) v(k, j) = columns(Eigen::Index(j), Eigen::Index(k));
    }
    return out;
  };
  py::array_t<std::complex<double>> multipliers(py::ssize_t(p.floquet.multipliers.size()));
  auto mv = multipliers.mutable_unchecked<1>();
  for (py::ssize_t k = 0; k < mv.shape(0); ++k) mv(k) = p.floquet.multipliers[Eigen::Index(k)];
  return py::make_tuple(py::array_t<double>(m, p.t.data()), rows(p.y), rows(p.z), rows(p.dy),
                        rows(p.dz), py::array_t<double>(m, r.light.data()), multipliers, r.L);
}

}  // namespace

void addPhaseResponse(py::module_& m) {
  m.def("phase_response", &phaseResponseOfJob, py::arg("files"), py::arg("model"), py::arg("tmax"),
        py::arg("t0"), py::arg("period"), py::arg("y0"), py::arg("rtol"), py::arg("atol"),
        "The phase response of the job's free cycle through y0: (t, y, z, dy, dz, light, "
        "multipliers, L), or the failure's text.");
}

}  // namespace zelquin
