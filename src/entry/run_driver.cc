// The "run" job: reads the inputs, sizes the tables, builds the options, integrates, trims
// and writes the results.
#include "entry/run_driver.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/solver_dispatch.h"
#include "input/environment_reader.h"
#include "input/model_files_reader.h"
#include "input/perturbation_reader.h"
#include "input/settings_reader.h"
#include "input/time_spans.h"
#include "output/result_writer.h"
#include "platform/failure.h"
#include "platform/quoted_text.h"
#include "platform/unset.h"

namespace zelquin {
namespace {

constexpr double kPointsPerDay = 50;
constexpr double kHoursPerDay = 24;

// The planned row count: tmax times 50, then divided by 24, truncated toward zero, with no
// rounding tolerance (33.12 h plans 68 rows, not 69). It is only the tables' starting size:
// rows are stored as they are produced, so a huge tmax allocates nothing up front.
std::uint64_t plannedRows(double tmax, const std::string& tmaxText) {
  if (!std::isfinite(tmax)) {
    throw Failure(
        "The duration \"tmax\" must be a finite number of hours; the command line gives " +
        quote(tmaxText) + ".");
  }
  const double numRows = std::trunc(tmax * kPointsPerDay / kHoursPerDay);
  if (numRows <= 0) return 0;
  constexpr double kMaxRows = 9.2e18;  // below 2^63: far more rows than any run can produce
  return numRows >= kMaxRows ? static_cast<std::uint64_t>(kMaxRows)
                             : static_cast<std::uint64_t>(numRows);
}

constexpr const char* kSettingsFile = "Settings.txt";

std::string missingSetting(std::string_view key) {
  return "\"Settings.txt\" has no \"" + std::string(key) + "\" line.";
}

// The value of the numeric setting `key`, needed, and the text it was read from.
double needNumber(const RunSettings& settings, const std::optional<double> RunSettings::*field,
                  const std::string& key, std::optional<SettingSource>& source) {
  const double value = need(settings.*field, key, missingSetting(key));
  const auto text = settings.numberTexts.find(key);
  if (text != settings.numberTexts.end()) source = SettingSource{kSettingsFile, key, text->second};
  return value;
}

SolverOptions buildOptions(const RunSettings& settings, const std::string& solver) {
  if (solver == "bvp4c") {
    return BvpRunOptions{need(settings.NMax, "NMax", missingSetting("NMax"))};
  }
  OdeRunOptions options;
  options.refine = needNumber(settings, &RunSettings::refine, "refine", options.refineSource);
  options.maxStep = needNumber(settings, &RunSettings::maxStep, "maxStep", options.maxStepSource);
  options.relTol = needNumber(settings, &RunSettings::relt, "relt", options.relTolSource);
  options.absTol = needNumber(settings, &RunSettings::abst, "abst", options.absTolSource);
  return options;
}

}  // namespace

void DoCalculations(const std::string& /*modelname*/) {}

void run(RunState& state, FileSystem& files, const std::string& modelname,
         const std::string& tmax) {
  // Reading: every input file of the job is consumed here, in this order.
  state.ENVFILE.reset();
  state.modelname = modelname;
  const RunSettings settings = ReadSettings(state, files);
  ModelFiles model = ReadModelFiles(state, files, modelname, tmax);
  ReadEnvironmentFiles(state, files);
  ReadPerturbationFiles(state, files, modelname);
  const std::vector<TimeSpan> timespans = buildTimeSpans(state.STATE_PET, model.tmax);

  // Tables, filled with zeros at their planned size.
  const std::size_t numOps = state.OPREQUIRED.size();
  state.OUTPUT.assign(numOps, 0.0);
  const std::uint64_t numRows = plannedRows(model.tmax, tmax);
  state.RESULTS = Table(numRows, numOps);
  state.TIME_POINTS = Table(numRows, 1);
  if (state.HAS_LD > 0) state.LD_CYCLE = Table(numRows, static_cast<std::size_t>(state.HAS_LD));
  if (state.HAS_TEMP > 0) state.TEMP_CYCLE = Table(numRows, 1);
  if (!state.PETURBED_PARAMS.empty()) {
    state.PARAMETERS = Table(numRows, state.PETURBED_PARAMS.size());
  }

  const std::string& ODESolver = need(settings.ODESolver, "ODESolver", missingSetting("solver"));
  const SolverOptions options = buildOptions(settings, ODESolver);

  const std::uint64_t ubound =
      runSolver(state, files, ODESolver, options, timespans, std::move(model.State_Vals));

  state.RESULTS.trimTo(ubound);
  state.LD_CYCLE.trimTo(ubound);
  state.TEMP_CYCLE.trimTo(ubound);
  state.TIME_POINTS.trimTo(ubound);
  state.PARAMETERS.trimTo(ubound);
  WriteResultFiles(state, files);

  if (state.ENVFILE) DoCalculations(modelname);
}

}  // namespace zelquin
