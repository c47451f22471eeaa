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
#include "platform/memory_budget.h"
#include "platform/message_numbers.h"
#include "platform/messages.h"
#include "platform/quoted_text.h"
#include "platform/unset.h"

namespace zelquin {
namespace {

constexpr double kPointsPerDay = 50;
constexpr double kHoursPerDay = 24;

// The planned row count: tmax times 50, then divided by 24, truncated toward zero, with no
// rounding tolerance (33.12 h plans 68 rows, not 69). It is only the tables' starting size:
// rows are stored as they are produced, though the run's memory budget counts them at once.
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

// The run's memory limit: 2 GiB, or the "maxMemoryMB" setting, and never more than the
// ceiling its caller gives it (for the program, what the process's resource limits leave,
// which would refuse the memory without a message); with the origin of the one that binds.
MemoryLimit memoryLimit(const RunSettings& settings, const MemoryLimit& ceiling) {
  MemoryLimit limit{MemoryBudget::kDefaultLimit};
  if (const std::optional<double>& maxMemoryMB = settings.maxMemoryMB) {
    if (!(*maxMemoryMB > 0)) {
      const auto text = settings.numberTexts.find("maxMemoryMB");
      throw Failure(
          quote(kSettingsFile) +
          ": the value of \"maxMemoryMB\" must be a positive "
          "number of megabytes, not " +
          quote(text != settings.numberTexts.end() ? text->second : numberText(*maxMemoryMB)) +
          ".");
    }
    const double bytes = *maxMemoryMB * static_cast<double>(MemoryBudget::kMegabyte);
    constexpr double kBeyondAnyLimit = 1.8e19;  // near 2^64
    limit = {
        bytes >= kBeyondAnyLimit ? MemoryBudget::kUnlimited : static_cast<std::uint64_t>(bytes),
        MemoryLimit::Origin::kSetting, *maxMemoryMB};
  }
  return ceiling.bytes < limit.bytes ? ceiling : limit;
}

std::string plannedTablesTooLarge(double tmax, std::uint64_t numRows, std::uint64_t values,
                                  const MemoryLimit& limit) {
  return "The result tables planned for a duration of " + numberText(tmax) + " h (" +
         std::to_string(numRows) + " rows of " + std::to_string(values) +
         " values) need more memory than the run's limit of " + limitText(limit) + "." +
         raiseLimitAdvice(limit);
}

// The run's memory holds the planned rows of every table that was made, from now on.
void chargePlannedTables(RunState& state, const MemoryBudget& memory, double tmax) {
  Table* const tables[] = {&state.RESULTS, &state.TIME_POINTS, &state.LD_CYCLE, &state.TEMP_CYCLE,
                           &state.PARAMETERS};
  const std::uint64_t numRows = state.TIME_POINTS.rows();
  std::uint64_t values = 0;
  for (const Table* table : tables) values += table->cols();
  const ScopedRefusal refusal(memory, [&](const MemoryLimit& limit) {
    return plannedTablesTooLarge(tmax, numRows, values, limit);
  });
  for (Table* table : tables) {
    if (table->cols() > 0) table->chargeTo(memory);
  }
}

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

}  // namespace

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

const std::string& neededSolver(const RunSettings& settings) {
  return need(settings.ODESolver, "ODESolver", missingSetting("solver"));
}

void DoCalculations(const std::string& /*modelname*/) {}

RunInputs readRunInputs(RunState& state, RunContext& context, FileSystem& files,
                        const std::string& modelname, const std::string& tmax) {
  // Every input file of the job is consumed here, in this order.
  state.ENVFILE.reset();
  state.modelname = modelname;
  RunInputs inputs{ReadSettings(state, files), {}};
  context.memory.setLimit(memoryLimit(inputs.settings, context.memoryCeiling));
  inputs.model = ReadModelFiles(state, context, files, modelname, tmax);
  ReadEnvironmentFiles(state, context, files);
  ReadPerturbationFiles(state, context, files, modelname);
  return inputs;
}

void runToTables(RunState& state, RunContext& context, FileSystem& files,
                 const std::string& modelname, const std::string& tmax) {
  RunInputs inputs = readRunInputs(state, context, files, modelname, tmax);
  const RunSettings& settings = inputs.settings;
  ModelFiles& model = inputs.model;
  const std::vector<TimeSpan> timespans = buildTimeSpans(state.STATE_PET, model.tmax);

  // Tables, filled with zeros at their planned size. The run's memory must hold them, but
  // they are charged to it only just before the first integrator call: every check of the
  // run comes first, and a limit-cycle search replaces or never fills them.
  const std::size_t numOps = state.OPREQUIRED.size();
  state.OUTPUT.assign(numOps, 0.0);
  const std::uint64_t numRows = plannedRows(model.tmax, tmax);
  const std::size_t ldColumns = state.HAS_LD > 0 ? static_cast<std::size_t>(state.HAS_LD) : 0;
  const std::size_t paramColumns = state.PETURBED_PARAMS.size();
  state.RESULTS = Table(numRows, numOps);
  state.TIME_POINTS = Table(numRows, 1);
  if (ldColumns > 0) state.LD_CYCLE = Table(numRows, ldColumns);
  if (state.HAS_TEMP > 0) state.TEMP_CYCLE = Table(numRows, 1);
  if (paramColumns > 0) state.PARAMETERS = Table(numRows, paramColumns);

  const std::string& ODESolver = neededSolver(settings);
  SolverOptions options = buildOptions(settings, ODESolver);
  if (auto* integratorOptions = std::get_if<OdeRunOptions>(&options)) {
    integratorOptions->beforeFirstCall = [&state, &context, &model] {
      chargePlannedTables(state, context.memory, model.tmax);
    };
  }

  const std::uint64_t ubound =
      runSolver(state, context, files, ODESolver, options, timespans, std::move(model.State_Vals));

  state.RESULTS.trimTo(ubound);
  state.LD_CYCLE.trimTo(ubound);
  state.TEMP_CYCLE.trimTo(ubound);
  state.TIME_POINTS.trimTo(ubound);
  state.PARAMETERS.trimTo(ubound);
}

void run(RunState& state, RunContext& context, FileSystem& files, const std::string& modelname,
         const std::string& tmax) {
  runToTables(state, context, files, modelname, tmax);
  context.progress.stage = JobStage::kWriting;
  WriteResultFiles(state, context, files);
  // Each seed file read is replaced by its outcome by now; one that was not goes, as it
  // would have once read.
  settleResultFiles(context, files);
  if (state.ENVFILE) DoCalculations(modelname);
}

}  // namespace zelquin
