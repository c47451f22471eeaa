// The cycles of zelquin._engine. Each takes a job's input texts (as the package writes them)
// and arrays, works on the job in process on a thread that a KeyboardInterrupt stops, and
// gives back arrays, or the text of the failure that ended it. The package's zelquin.cycles
// makes its Cycle and Floquet values of what these return.
#include "python/cycles_module.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "entry/in_process_cycles.h"
#include "entry/in_process_job.h"
#include "platform/cancellation.h"
#include "platform/messages.h"
#include "python/arrays.h"
#include "python/interruptible.h"
#include "solvers/bvp/free_cycle.h"
#include "solvers/floquet.h"

namespace zelquin {
namespace {

using Texts = std::map<std::string, std::string>;

SeedTables seedOf(const InputArray& t, const InputArray& y) {
  SeedTables seed{doublesOf(t, "t"), tableOf(y, "y")};
  if (seed.y.rows != seed.t.size()) {
    throw std::invalid_argument("the seed has " + std::to_string(seed.t.size()) + " times but " +
                                std::to_string(seed.y.rows) + " rows");
  }
  return seed;
}

// The program's search over the seed (t, y: one row per time) for the job `files`, whose
// settings name bvp4c and NMax: (t, y, ReturnMsg text), or the failure's text.
py::object limitCycle(Texts files, std::string model, std::string tmax, const InputArray& t,
                      const InputArray& y) {
  const SeedTables seed = seedOf(t, y);
  JobInputs inputs{std::move(files), std::move(model), std::move(tmax)};
  addSeedFiles(inputs.files, seed.t, seed.y);
  JobOutcome outcome = interruptible([&inputs](const Cancellation& cancellation) {
    return runInProcess(std::move(inputs), KeptResults::kAll, &cancellation);
  });
  if (outcome.stoppedBy != 0) return py::str(stoppedText(outcome.stoppedBy));
  if (!outcome.results) return py::str(outcome.failure);
  JobResults& results = *outcome.results;
  return py::make_tuple(toArray(std::move(*results.t), true),
                        toArray(std::move(*results.data), false),
                        results.returnMessage.value_or(""));
}

const char* outcomeName(bvp::CycleOutcome outcome) {
  switch (outcome) {
    case bvp::CycleOutcome::kFound:
      return "found";
    case bvp::CycleOutcome::kNotConverged:
      return "not converged";
    case bvp::CycleOutcome::kNotFound:
      break;
  }
  return "not found";
}

// (outcome, message, t, y: one row per time, period, stats), or the failure's text.
py::object freeCycle(Texts files, std::string model, std::string tmax, const InputArray& t,
                     const InputArray& y, double period, double rtol, double atol,
                     std::size_t nmax) {
  const SeedTables seed = seedOf(t, y);
  bvp::FreeCycleOptions options;
  options.relTol = rtol;
  options.absTol = atol;
  options.nMax = nmax;
  JobInputs inputs{std::move(files), std::move(model), std::move(tmax)};
  InProcessOutcome<bvp::FreeCycle> outcome = interruptible([&](const Cancellation& cancellation) {
    return freeCycleInProcess(std::move(inputs), seed, period, options, &cancellation);
  });
  if (outcome.stoppedBy != 0) return py::str(stoppedText(outcome.stoppedBy));
  if (!outcome.value) return py::str(outcome.failure);
  const bvp::FreeCycle& cycle = *outcome.value;
  py::dict stats;
  stats["meshes"] = cycle.stats.meshes;
  stats["newton_iterations"] = cycle.stats.newtonIterations;
  stats["evaluations"] = cycle.stats.evaluations;
  stats["jacobians"] = cycle.stats.jacobians;
  stats["max_residual"] = cycle.stats.maxResidual;
  std::vector<double> times = cycle.t;
  return py::make_tuple(outcomeName(cycle.outcome), cycle.message, toArray(std::move(times)),
                        toArray(Matrix(cycle.y.transpose())), cycle.period, stats);
}

// The multipliers and what belongs to them, as a dict, or the failure's text.
py::object floquet(Texts files, std::string model, std::string tmax, double t0, double period,
                   const InputArray& y0, double rtol, double atol) {
  const std::vector<double> start = doublesOf(y0, "y0");
  ode::FloquetOptions options;
  options.relTol = rtol;
  options.absTol = atol;
  JobInputs inputs{std::move(files), std::move(model), std::move(tmax)};
  InProcessOutcome<ode::Floquet> outcome = interruptible([&](const Cancellation& cancellation) {
    return floquetInProcess(std::move(inputs), t0, period, start, options, &cancellation);
  });
  if (outcome.stoppedBy != 0) return py::str(stoppedText(outcome.stoppedBy));
  if (!outcome.value) return py::str(outcome.failure);
  const ode::Floquet& f = *outcome.value;
  py::dict out;
  out["multipliers"] = toArray(f.multipliers);
  out["monodromy"] = toArray(f.monodromy);
  out["nearest_one"] = f.nearestOne;
  out["right"] = toArray(f.right);
  out["left"] = toArray(f.left);
  std::vector<double> end(f.end.data(), f.end.data() + f.end.size());
  out["end"] = toArray(std::move(end));
  py::dict stats;
  stats["steps"] = f.stats.steps;
  stats["failed_steps"] = f.stats.failedSteps;
  stats["evaluations"] = f.stats.evaluations;
  out["stats"] = stats;
  return out;
}

}  // namespace

void registerCycles(py::module_& m) {
  py::dict messages;
  messages["found"] = std::string(messages::kLimitCycleFound);
  messages["not converged"] = std::string(messages::kLimitCycleNotConverged);
  messages["not found"] = std::string(messages::kLimitCycleNotFound);
  m.attr("limit_cycle_messages") = messages;
  m.def("limit_cycle", &limitCycle, py::arg("files"), py::arg("model"), py::arg("tmax"),
        py::arg("t"), py::arg("y"),
        "The program's search over a seed: (t, y, ReturnMsg text), or the failure's text.");
  m.def("free_cycle", &freeCycle, py::arg("files"), py::arg("model"), py::arg("tmax"), py::arg("t"),
        py::arg("y"), py::arg("period"), py::arg("rtol"), py::arg("atol"), py::arg("nmax"),
        "The free cycle of an autonomous job: (outcome, message, t, y, period, stats), or the "
        "failure's text.");
  m.def("floquet", &floquet, py::arg("files"), py::arg("model"), py::arg("tmax"), py::arg("t0"),
        py::arg("period"), py::arg("y0"), py::arg("rtol"), py::arg("atol"),
        "The Floquet multipliers of the job's cycle through y0 at t0: a dict, or the failure's "
        "text.");
}

}  // namespace zelquin
