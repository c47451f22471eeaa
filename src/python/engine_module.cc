// zelquin._engine: the extension under the Python package. It hands a job's input texts to
// the program's own run in process (entry/in_process_job.h) and gives back the run's tables
// as NumPy arrays, and runs lists of jobs on a pool of threads. It knows nothing of the
// package's Job: the package writes the texts, as write_job writes them for the program.
// The GIL is released while a job runs, on a thread of its own that a KeyboardInterrupt
// stops (interruptible.h); nothing here installs a signal handler. The cycles are bound in
// cycles_module.cc.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "entry/build_info.h"
#include "entry/in_process_job.h"
#include "entry/job_pool.h"
#include "entry/run_driver.h"
#include "entry/zelquin.h"
#include "platform/number_text.h"
#include "python/arrays.h"
#include "python/cycles_module.h"
#include "python/events_module.h"
#include "python/interruptible.h"

namespace py = pybind11;

namespace zelquin {
namespace {

using Texts = std::map<std::string, std::string>;

py::object optionalArray(std::optional<DenseTable>& table, bool oneColumn) {
  if (!table) return py::none();
  return toArray(std::move(*table), oneColumn);
}

// (t, data, light, temperature, params, final_state, (steps, failed steps, evaluations,
// Jacobians), events); the tables not kept, or not written by the program, are None; the
// events are those asked for (events_module.h).
py::tuple resultsTuple(JobResults& results) {
  return py::make_tuple(
      optionalArray(results.t, true), optionalArray(results.data, false),
      optionalArray(results.light, false), optionalArray(results.temperature, true),
      optionalArray(results.params, false), toArray(std::move(results.finalState)),
      py::make_tuple(results.steps, results.failedSteps, results.evaluations, results.jacobians),
      eventTimesTuple(std::move(results.events)));
}

JobInputs jobInputs(Texts files, std::string model, std::string tmax,
                    const std::vector<EventRequest>& events = {}) {
  return JobInputs{std::move(files), std::move(model), std::move(tmax), outputEventsOf(events)};
}

// One job: its results tuple, or the text of its failure. A KeyboardInterrupt stops it.
py::object runJob(Texts files, std::string model, std::string tmax, bool keepFinal,
                  const std::vector<EventRequest>& events) {
  JobInputs inputs = jobInputs(std::move(files), std::move(model), std::move(tmax), events);
  const KeptResults kept = keepFinal ? KeptResults::kFinal : KeptResults::kAll;
  JobOutcome outcome = interruptible([&inputs, kept](const Cancellation& cancellation) {
    return runInProcess(std::move(inputs), kept, &cancellation);
  });
  if (!outcome.results) return py::str(outcome.failure);
  return resultsTuple(*outcome.results);
}

py::list doubles(const std::vector<double>& values) { return py::cast(values); }

py::object optionalNumber(const std::optional<double>& value) {
  return value ? py::object(py::float_(*value)) : py::none();
}

py::object optionalText(const std::optional<std::string>& value) {
  return value ? py::object(py::str(*value)) : py::none();
}

// A job directory's inputs as the program reads them, as a dict, or the text of the reading's
// failure. `need` names the settings the run will need, which are then required as the run
// requires them: "integrator" (solver, refine, maxStep, relt, abst), "search" (NMax) or "".
py::object readJobInputs(Texts files, std::string model, std::string tmax,
                         const std::string& need) {
  const JobInputs inputs = jobInputs(std::move(files), std::move(model), std::move(tmax));
  ReadInputs read;
  const std::optional<std::string> failure = failureOf([&] {
    read = readInputs(inputs);
    if (need == "integrator") buildOptions(read.settings, neededSolver(read.settings));
    if (need == "search") buildOptions(read.settings, "bvp4c");
  });
  if (failure) return py::str(*failure);
  const RunSettings& s = read.settings;
  py::dict settings;
  settings["solver"] = optionalText(s.ODESolver);
  settings["NMax"] = optionalText(s.NMax);
  settings["relt"] = optionalNumber(s.relt);
  settings["abst"] = optionalNumber(s.abst);
  settings["maxStep"] = optionalNumber(s.maxStep);
  settings["refine"] = optionalNumber(s.refine);
  settings["maxMemoryMB"] = optionalNumber(s.maxMemoryMB);
  py::list windows;
  for (const ParamPerturbation& p : read.PARAM_PET) {
    windows.append(py::make_tuple(p.param, p.on, p.off, p.size, std::string(1, p.type)));
  }
  py::list steps;
  for (const StatePerturbation& p : read.STATE_PET) {
    steps.append(py::make_tuple(p.state, p.time, p.size, std::string(1, p.type)));
  }
  py::dict out;
  out["settings"] = settings;
  out["tmax"] = read.tmax;
  out["outputs"] = doubles(read.OPREQUIRED);
  out["params"] = doubles(read.PARAM_VALS);
  out["states"] = doubles(read.State_Vals);
  out["HAS_LD"] = read.HAS_LD;
  out["light"] = read.HAS_LD != 0 || read.LD_DEF.rows > 0 ? toArray(std::move(read.LD_DEF), false)
                                                          : py::object(py::none());
  out["HAS_TEMP"] = read.HAS_TEMP;
  out["temperature"] =
      read.HAS_TEMP > 0 ? toArray(std::move(read.TEMP_DEF), false) : py::object(py::none());
  out["param_windows"] = windows;
  out["state_steps"] = steps;
  return out;
}

// The seed of a limit-cycle directory for `n` output codes, as (t, y), or the failure's text.
py::object readSeed(Texts files, std::string model, std::size_t n) {
  const JobInputs inputs = jobInputs(std::move(files), std::move(model), "");
  SeedTables seed;
  if (auto failure = failureOf([&] { seed = readSeedInputs(inputs, n); })) return py::str(*failure);
  return py::make_tuple(toArray(std::move(seed.t)), toArray(std::move(seed.y), false));
}

// A list of jobs on a pool of threads. With `keep` (a callable), each completed job's results
// tuple is handed to it on the worker, under the GIL, and only what it returns is kept.
class Batch {
 public:
  // `events`: those of each job, or none for every job when empty.
  Batch(std::vector<std::tuple<Texts, std::string, std::string>> jobs, std::size_t threads,
        bool keepFinal, py::object keep, const std::vector<std::vector<EventRequest>>& events)
      : keep_(std::move(keep)), kept_(jobs.size()) {
    if (!events.empty() && events.size() != jobs.size()) {
      throw std::invalid_argument("events must hold one list per job");
    }
    std::vector<JobInputs> inputs;
    inputs.reserve(jobs.size());
    for (std::size_t k = 0; k < jobs.size(); ++k) {
      auto& [files, model, tmax] = jobs[k];
      inputs.push_back(jobInputs(std::move(files), std::move(model), std::move(tmax),
                                 events.empty() ? std::vector<EventRequest>{} : events[k]));
    }
    JobPool::Finish finish;
    if (!keep_.is_none()) {
      finish = [this](std::size_t index, JobOutcome& outcome) {
        const py::gil_scoped_acquire acquired;
        try {
          kept_[index] = keep_(resultsTuple(*outcome.results));
        } catch (py::error_already_set& error) {
          // The package's wrapper hands back what the callable raised; only an error of the
          // handing itself (out of memory) comes here.
          throw std::runtime_error(error.what());
        }
        outcome.results.reset();
      };
    }
    const py::gil_scoped_release released;
    pool_ = std::make_unique<JobPool>(std::move(inputs), threads,
                                      keepFinal ? KeptResults::kFinal : KeptResults::kAll,
                                      std::move(finish));
  }

  ~Batch() {
    if (!pool_) return;
    try {
      // The workers may be waiting for the interpreter (a `keep` callable): let them have it
      // while the pool is joined.
      const py::gil_scoped_release released;
      pool_.reset();
    } catch (...) {
      // Releasing fails only once pybind11's internals are gone, at the interpreter's end,
      // when no worker can be waiting for it any more.
      pool_.reset();
    }
  }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  bool wait(double seconds) {
    const py::gil_scoped_release released;
    return pool_->wait(seconds);
  }
  void cancel() { pool_->cancel(); }
  std::size_t done() const { return pool_->done(); }
  // Jobs that a cancel stopped while they ran.
  std::size_t stopped() const {
    std::size_t count = 0;
    for (std::size_t k = 0; k < pool_->size(); ++k) {
      if (pool_->ran(k) && pool_->outcome(k).stoppedBy != 0) ++count;
    }
    return count;
  }

  // After wait(): one (kind, value) per job, in order: ("results", tuple), ("kept", what
  // `keep` returned), ("failure", text), or ("not run", None) and ("stopped", None) for a
  // job that a cancel kept back or stopped.
  py::list outcomes() {
    py::list out;
    for (std::size_t k = 0; k < pool_->size(); ++k) {
      JobOutcome& outcome = pool_->outcome(k);
      if (!pool_->ran(k)) {
        out.append(py::make_tuple("not run", py::none()));
      } else if (outcome.stoppedBy != 0) {
        out.append(py::make_tuple("stopped", py::none()));
      } else if (kept_[k]) {
        out.append(py::make_tuple("kept", std::move(*kept_[k])));
        kept_[k].reset();
      } else if (outcome.results) {
        out.append(py::make_tuple("results", resultsTuple(*outcome.results)));
        outcome.results.reset();
      } else {
        out.append(py::make_tuple("failure", py::str(outcome.failure)));
      }
    }
    return out;
  }

 private:
  py::object keep_;
  std::vector<std::optional<py::object>> kept_;
  std::unique_ptr<JobPool> pool_;
};

}  // namespace
}  // namespace zelquin

PYBIND11_MODULE(_engine, m) {
  using namespace zelquin;
  m.doc() = "The engine of the zelquin package: the program's run in process (internal).";
  m.attr("version") = std::string(build::kVersion);
  m.attr("commit") = std::string(build::kCommit);
  m.def("run", &runJob, py::arg("files"), py::arg("model"), py::arg("tmax"),
        py::arg("keep_final") = false, py::arg("events") = std::vector<EventRequest>{},
        "Runs one job from its input texts: a results tuple, or the failure's text.");
  m.def("read_inputs", &readJobInputs, py::arg("files"), py::arg("model"), py::arg("tmax"),
        py::arg("need") = "",
        "A job's inputs as the program reads them (a dict), or the failure's text.");
  m.def("read_seed", &readSeed, py::arg("files"), py::arg("model"), py::arg("n"),
        "A limit-cycle seed as the search reads it: (t, y), or the failure's text.");
  m.def(
      "str2double", [](const std::string& text) { return str2double(text); }, py::arg("text"),
      "The number a text reads as, as the program converts tmax; NaN when it is none.");
  registerCycles(m);
  py::class_<Batch>(m, "Batch", "Jobs on a pool of threads (internal).")
      .def(py::init<std::vector<std::tuple<Texts, std::string, std::string>>, std::size_t, bool,
                    py::object, const std::vector<std::vector<EventRequest>>&>(),
           py::arg("jobs"), py::arg("threads"), py::arg("keep_final"), py::arg("keep"),
           py::arg("events") = std::vector<std::vector<EventRequest>>{})
      .def("wait", &Batch::wait, py::arg("seconds"))
      .def("cancel", &Batch::cancel)
      .def("done", &Batch::done)
      .def("stopped", &Batch::stopped)
      .def("outcomes", &Batch::outcomes);
  addPhaseResponse(m);
}
