// Whole jobs in memory: a working directory made from the input, run through the entry on a
// MemoryFileSystem. The input is sections (fuzz_support.h): the preamble holds the command
// line, one argument per line ("m" and "24" when it is empty); each section is a file of
// the working directory ("ReturnMsg.txt" excepted, so that a job's own message is told
// apart).
//
// Each job is kept small: it runs under a small memory limit, and inputs that would mostly
// run into it are rejected, not run (see limitMemory and withinBounds). Each job runs
// twice, and must end the same way both times (nothing of a job may outlive it in the
// process); a job that completes runs a third time through the run driver with events on
// outputs located, and must write the same files and find its events in the order of time.
// Checked after each job:
// - the job held no more memory than its limit allows (and what the limit does not count);
// - more than three arguments, a mode other than "run", and "final" change nothing;
// - a failed job leaves a non-empty "ReturnMsg.txt" that is not an internal error, no
//   result tables, and every file it did not consume as it was;
// - a completed job has consumed its inputs, carried "Vern.txt" through unchanged, kept the
//   model's files, and written tables of a row per time: the times from 0 to tmax in order
//   (when no state perturbation cuts the run), Data.txt with a value per output code,
//   LD.txt (only with light channels) with one per channel, ParamVals.txt (only with
//   perturbed parameters) headed by their numbers;
// - a limit-cycle job (its status in "ReturnMsg.txt") has consumed its inputs and its seed
//   and written a time per row of the cycle or the seed, a value per output code in each
//   row, increasing times for a cycle found, and the light and parameter tables as the
//   zeros planned for tmax, cut to the rows of the result.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "allocation_budget.h"
#include "entry/run_driver.h"
#include "entry/run_state.h"
#include "entry/zelquin.h"
#include "fuzz_support.h"
#include "input/environment_reader.h"
#include "input/model_files_reader.h"
#include "input/perturbation_reader.h"
#include "input/settings_reader.h"
#include "input/time_spans.h"
#include "output/number_format.h"
#include "platform/failure.h"
#include "platform/memory_file_system.h"
#include "platform/messages.h"
#include "platform/number_text.h"

namespace zelquin::fuzz {
namespace {

using Files = std::map<std::string, std::string>;

// Every job runs under a memory limit of its own ("maxMemoryMB", added to "Settings.txt"
// unless the input sets a smaller one): the limit bounds the points a run stores, and with
// them its steps, so that a job that reaches it ends within a fraction of a second. Most
// jobs end far below it. The bounds here keep out what would mostly run into it: long runs,
// tiny steps, many points per step, strict tolerances, and large or negative model inputs
// or runs backward in time (which drive levels below zero, where the steps chatter across
// a kink of the model's right-hand side until the memory runs out).
constexpr double kJobMemoryMB = 2;
constexpr double kMaxHours = 240;
constexpr double kMinMaxStep = 0.01;
constexpr double kMaxRefine = 16;
constexpr double kMinRelTol = 1e-10;
constexpr double kMinAbsTol = 1e-12;
constexpr double kMaxMagnitude = 1000;
constexpr double kMaxBackwardHours = 0.1;

// What operator new may hold for a job beyond its memory limit: what the run's limit does
// not count (the text of an input file while it is read, the buffer of the result file
// being written, messages, the model's small vectors). More is a finding, and a job that
// outgrows its limit by more than the backstop is stopped there, out of memory. The bytes
// of the files written lie on the disk (here in memory) and are not the job's.
constexpr std::size_t kUncountedBytes = std::size_t{1} << 20;
constexpr std::size_t kBackstopBytes = std::size_t{16} << 20;

constexpr std::size_t kMegabyte = std::size_t{1} << 20;

bool atMost(double v, double bound) { return !(std::abs(v) > bound); }  // NaN passes
bool moderate(double v) { return !(v < 0) && atMost(v, kMaxMagnitude); }

// The job as it is run: the input's directory, with the memory limit in its settings.
struct Job {
  std::vector<std::string> args;
  Files files;
  // The run's memory limit in bytes, as set in "Settings.txt"; none when the job fails
  // before it is set (no settings file) or sets one that is no limit ("abc", 0, -1).
  std::optional<std::size_t> memoryLimit;
};

// Adds the limit to "Settings.txt" unless it sets a smaller one (or one that fails).
void limitMemory(Job& job) {
  const auto found = job.files.find("Settings.txt");
  if (found == job.files.end()) return;
  std::optional<double> requested;
  try {
    requested = parseSettings(toTextMode(found->second), "Settings.txt").settings.maxMemoryMB;
  } catch (const Failure&) {
    return;  // the job fails on its settings
  }
  if (!requested || *requested > kJobMemoryMB) {
    std::string& settings = found->second;
    if (!settings.empty() && settings.back() != '\n') settings += '\n';
    settings += "maxMemoryMB=" + exactText(kJobMemoryMB) + "\n";
    requested = kJobMemoryMB;
  }
  if (*requested > 0) {
    job.memoryLimit = static_cast<std::size_t>(*requested * static_cast<double>(kMegabyte));
  }
}

// Whether the job stays within the bounds above. Unreadable files pass: the job fails on
// them early.
bool withinBounds(const Job& job) {
  const std::vector<std::string>& args = job.args;
  const Files& files = job.files;
  const double tmax = args.size() >= 2 ? str2double(args[1]) : 0;
  if (!atMost(tmax, kMaxHours)) return false;
  std::vector<StatePerturbation> statePerturbations;
  const std::string model = args.empty() ? "" : args[0];
  const auto text = [&files](const std::string& name) -> std::optional<std::string> {
    const auto found = files.find(name);
    if (found == files.end()) return std::nullopt;
    return toTextMode(found->second);
  };
  try {
    if (const auto settings = text("Settings.txt")) {
      const RunSettings s = parseSettings(*settings, "Settings.txt").settings;
      if (s.maxStep && *s.maxStep < kMinMaxStep) return false;
      if (s.refine && *s.refine > kMaxRefine) return false;
      if (s.relt && *s.relt < kMinRelTol) return false;
      if (s.abst && *s.abst < kMinAbsTol) return false;
    }
  } catch (const Failure&) {
  }
  for (const char* name : {"Params.txt", "States.txt"}) {
    if (const auto numbers = text(name)) {
      for (const double v : parseNumberList(*numbers)) {
        if (!moderate(v)) return false;
      }
    }
  }
  try {
    if (const auto records = text(model + ".stpt")) {
      statePerturbations = parseStatePerturbations(*records, model + ".stpt");
      for (const StatePerturbation& r : statePerturbations) {
        if (!atMost(r.time, kMaxHours) || !atMost(r.size, kMaxMagnitude)) return false;
      }
    }
  } catch (const Failure&) {
  }
  try {
    if (const auto records = text(model + ".pmpt")) {
      for (const ParamPerturbation& r : parseParamPerturbations(*records, model + ".pmpt")) {
        if (!moderate(r.size)) return false;
      }
    }
  } catch (const Failure&) {
  }
  for (const TimeSpan& span : buildTimeSpans(statePerturbations, tmax)) {
    if (span.start - span.end > kMaxBackwardHours) return false;
  }
  return true;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::size_t countOf(const std::string& text, char c) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

// What the job's inputs say, as the readers read them, for the checks of a completed job.
struct Expected {
  std::size_t outputs = 0;      // output codes
  int lightChannels = 0;        // HAS_LD
  std::string perturbedHeader;  // the first line of "ParamVals.txt"; empty: no such file
  bool cutByStatePerturbations = false;
};

// Read with the readers themselves: the inputs of a completed job are known to be good.
Expected expectedOf(const std::string& model, const Files& before) {
  const auto text = [&before](const std::string& name) -> std::optional<std::string> {
    const auto found = before.find(name);
    if (found == before.end()) return std::nullopt;
    return toTextMode(found->second);
  };
  Expected expected;
  expected.outputs = parseOutputCodes(*text(model + ".ops"), "").size();
  if (const auto light = text("LD.txt")) {
    expected.lightChannels = parseLightSchedule(*light, "LD.txt").HAS_LD;
  }
  if (const auto pmpt = text(model + ".pmpt")) {
    for (const double number : perturbedParams(parseParamPerturbations(*pmpt, ""))) {
      appendFixed(expected.perturbedHeader, number);
      expected.perturbedHeader += '\t';
    }
  }
  if (const auto stpt = text(model + ".stpt")) {
    expected.cutByStatePerturbations = !parseStatePerturbations(*stpt, "").empty();
  }
  return expected;
}

// A finished job deleted the inputs it reads once and left the model's files as they were.
void checkInputsConsumed(const std::string& model, const Files& before, const Files& after,
                         const char* leftInput, const char* changedModelFile) {
  for (const char* consumed : {"Settings.txt", "Params.txt", "States.txt"}) {
    check(after.count(consumed) == 0, leftInput);
  }
  for (const std::string suffix : {".ops", ".pmpt", ".stpt"}) {
    const auto found = before.find(model + suffix);
    if (found != before.end()) {
      check(after.count(found->first) != 0 && after.at(found->first) == found->second,
            changedModelFile);
    }
  }
}

void checkVernCarried(const Files& before, const Files& after) {
  check(after.count("Vern.txt") == before.count("Vern.txt"), "Vern.txt was not carried through");
}

// The lines of the written "Time.txt" and "Data.txt".
struct Tables {
  std::vector<std::string> times;
  std::vector<std::string> rows;
};

Tables tablesOf(const Files& after) {
  check(after.count("Time.txt") != 0 && after.count("Data.txt") != 0, "no Time.txt or Data.txt");
  return {linesOf(after.at("Time.txt")), linesOf(after.at("Data.txt"))};
}

// What the inputs say, and every Data.txt row holds a value per output code.
Expected checkRowsPerCode(const std::string& model, const Files& before,
                          const std::vector<std::string>& rows) {
  const Expected expected = expectedOf(model, before);
  for (const std::string& row : rows) {
    check(countOf(row, '\t') == expected.outputs, "a Data.txt row without a value per code");
  }
  return expected;
}

void checkLightWrittenBack(const Expected& expected, const Files& after) {
  check(after.count("LD.txt") == (expected.lightChannels > 0 ? 1 : 0),
        "LD.txt is written back without light channels, or not with them");
}

void checkCompletedJob(const std::vector<std::string>& args, const Files& before,
                       const Files& after) {
  const std::string& model = args[0];
  const double tmax = str2double(args[1]);
  checkInputsConsumed(model, before, after, "a completed job left an input file",
                      "a completed job changed a model file");
  checkVernCarried(before, after);
  if (before.count("Vern.txt") != 0) {
    check(after.at("Vern.txt") == toTextMode(before.at("Vern.txt")), "Vern.txt was changed");
  }
  check(after.count("Temp.txt") == before.count("Temp.txt"), "Temp.txt was not written back");

  const auto [times, rows] = tablesOf(after);
  check(rows.size() == times.size(), "Data.txt and Time.txt differ in length");
  if (after.count("Temp.txt") != 0) {
    check(countOf(after.at("Temp.txt"), '\n') == times.size(), "Temp.txt is not a row per time");
  }

  const Expected expected = checkRowsPerCode(model, before, rows);
  checkLightWrittenBack(expected, after);
  if (expected.lightChannels > 0) {
    const std::vector<std::string> light = linesOf(after.at("LD.txt"));
    check(light.size() == times.size(), "LD.txt is not a row per time");
    for (const std::string& row : light) {
      check(countOf(row, '\t') == std::size_t(expected.lightChannels),
            "an LD.txt row without a value per light channel");
    }
  }
  check(after.count("ParamVals.txt") == (expected.perturbedHeader.empty() ? 0 : 1),
        "ParamVals.txt is written without perturbed parameters, or not with them");
  if (!expected.perturbedHeader.empty()) {
    const std::vector<std::string> values = linesOf(after.at("ParamVals.txt"));
    check(values.size() == times.size() + 1 && values[0] == expected.perturbedHeader,
          "ParamVals.txt is not the perturbed parameters, then a row per time");
  }
  if (times.empty()) return;
  check(times.front() == "0.000000", "the first time is not 0");
  if (expected.cutByStatePerturbations) return;
  // One span from 0 to tmax: the times run from 0 to tmax in its direction.
  const double direction = tmax > 0 ? 1 : -1;
  double previous = 0;
  for (const std::string& line : times) {
    const double t = str2double(line);
    check(!std::isnan(t), "a time that is not a number");
    check((t - previous) * direction >= 0, "times out of order");
    previous = t;
  }
  std::string last;
  appendFixed(last, tmax);
  check(times.back() == last, "the last time is not tmax");
}

// Whether the job's settings name the limit-cycle search.
bool searchesLimitCycle(const Files& files) {
  const auto found = files.find("Settings.txt");
  if (found == files.end()) return false;
  try {
    const RunSettings settings = parseSettings(toTextMode(found->second), "Settings.txt").settings;
    return settings.ODESolver && *settings.ODESolver == "bvp4c";
  } catch (const Failure&) {
    return false;
  }
}

bool isLimitCycleStatus(const std::string& message) {
  return message == messages::kLimitCycleFound || message == messages::kLimitCycleNotConverged ||
         message == messages::kLimitCycleNotFound;
}

// Whether every value of a written table is zero.
bool allZeros(const std::string& text) {
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    if (word != "0.000000") return false;
  }
  return true;
}

void checkLimitCycleJob(const std::vector<std::string>& args, const Files& before,
                        const Files& after) {
  const std::string& model = args[0];
  checkInputsConsumed(model, before, after, "a limit-cycle job left an input file",
                      "a limit-cycle job changed a model file");
  check(before.count("Time.txt") != 0 && before.count("Data.txt") != 0,
        "a limit-cycle job ran without its seed");
  checkVernCarried(before, after);
  const auto [times, rows] = tablesOf(after);
  // The seed's rows may be fewer than its times; never more are written.
  check(rows.size() <= times.size(), "Data.txt has more rows than Time.txt");
  const Expected expected = checkRowsPerCode(model, before, rows);
  if (after.at("ReturnMsg.txt") == messages::kLimitCycleFound) {
    check(rows.size() == times.size(), "a cycle found without a row per time");
    double previous = -std::numeric_limits<double>::infinity();
    for (const std::string& line : times) {
      const double t = str2double(line);
      check(!(t < previous), "the times of a cycle found decrease");
      previous = t;
    }
  }
  // Nothing samples the light, temperature or parameters: their planned zeros stay, cut to
  // the rows of the result when those are fewer.
  const double planned = std::trunc(str2double(args[1]) * 50 / 24);
  const std::size_t plannedRows = planned > 0 ? std::size_t(planned) : 0;
  const std::size_t kept = std::min(plannedRows, times.size());
  checkLightWrittenBack(expected, after);
  if (expected.lightChannels > 0) {
    check(linesOf(after.at("LD.txt")).size() == kept, "LD.txt is not the planned rows, cut");
    check(allZeros(after.at("LD.txt")), "a limit-cycle job sampled the light");
  }
  if (after.count("Temp.txt") != 0) {
    check(countOf(after.at("Temp.txt"), '\n') == kept, "Temp.txt is not the planned rows, cut");
  }
}

void checkFailedJob(const Files& before, const Files& after) {
  const std::string& message = after.at("ReturnMsg.txt");
  check(!message.empty(), "a failed job left an empty ReturnMsg.txt");
  // The guard's text for an exception that is not ours: the job failed where nothing
  // expected a failure, and the message cannot tell the user what to change.
  check(message.rfind("Internal error", 0) != 0, "a job failed with an internal error");
  std::set<std::string> consumed{"Settings.txt", "Params.txt", "States.txt",
                                 "LD.txt",       "Temp.txt",   "Vern.txt"};
  // A limit-cycle search consumes its seed too.
  if (searchesLimitCycle(before)) consumed.insert({"Time.txt", "Data.txt"});
  // Only the inputs that a job consumes may be gone; nothing else may have changed. (In
  // memory, files cannot fail, so a job never fails while writing its results.)
  for (const auto& [name, bytes] : before) {
    const auto found = after.find(name);
    if (found == after.end()) {
      check(consumed.count(name) != 0, "a failed job deleted a file it does not consume");
    } else {
      check(found->second == bytes, "a failed job changed a file");
    }
  }
  for (const auto& [name, bytes] : after) {
    check(name == "ReturnMsg.txt" || before.count(name) != 0, "a failed job wrote a result");
  }
}

// How the inputs of this process fared, printed when it ends: the figures of a campaign.
struct Tally {
  std::size_t inputs = 0, rejected = 0, notRun = 0, completed = 0, failed = 0, atLimit = 0;
  ~Tally() {
    std::fprintf(stderr,
                 "job tally: %zu inputs, %zu rejected as too long, %zu not run (mode or "
                 "arguments), %zu jobs completed, %zu failed (%zu of them at the memory "
                 "limit)\n",
                 inputs, rejected, notRun, completed, failed, atLimit);
  }
};
Tally tally;

struct JobOutcome {
  int status = 0;
  Files files;
  bool outOfMemory = false;  // the backstop refused an allocation
  std::size_t peak = 0;      // the most the job held at once
};

// The working directory in memory, whose written bytes lie on its "disk": they are not
// the job's memory, so they do not count against its budget.
class Disk final : public FileSystem {
 public:
  explicit Disk(const Files& files) { memory_.files = files; }
  Files take() { return std::move(memory_.files); }

  FileKind kind(const std::string& name) override { return memory_.kind(name); }
  std::string readText(const std::string& name) override { return memory_.readText(name); }
  std::unique_ptr<OutputFile> create(const std::string& name) override {
    return std::make_unique<File>(memory_.create(name));
  }
  void remove(const std::string& name) override { memory_.remove(name); }

 private:
  class File final : public OutputFile {
   public:
    explicit File(std::unique_ptr<OutputFile> inner) : inner_(std::move(inner)) {}
    void write(std::string_view chunk) override {
      const AllocationBudget::Pause onDisk;
      inner_->write(chunk);
    }
    void finish() override { inner_->finish(); }
    void close() override { inner_->close(); }

   private:
    std::unique_ptr<OutputFile> inner_;
  };

  MemoryFileSystem memory_;
};

JobOutcome runJob(const Job& job) {
  Disk disk(job.files);
  std::ostringstream err;
  JobOutcome outcome;
  {
    const AllocationBudget budget(job.memoryLimit.value_or(0) + kBackstopBytes);
    outcome.status = zelquinMain(job.args, disk, err);
    outcome.outOfMemory = budget.exhausted();
    outcome.peak = budget.peak();
  }
  outcome.files = disk.take();
  return outcome;
}

// A completed job run in-process with the peaks of a state, a rate and a light-driven rate
// and the rises of state 7 through 1 located: the same files, and (in one span) the events
// in the order of time.
void checkSameWithEvents(const Job& job, const Files& before, const Files& after) {
  Disk disk(job.files);
  RunState state;
  RunContext context;
  context.outputEvents = {{1, OutputEventKind::kPeak, 0},
                          {9, OutputEventKind::kTrough, 0},
                          {21, OutputEventKind::kPeak, 0},
                          {7, OutputEventKind::kRise, 1}};
  try {
    run(state, context, disk, job.args[0], job.args[1]);
  } catch (const Failure&) {
    check(false, "a completed job failed with events on");
  }
  check(disk.take() == after, "a completed job wrote other files with events on");
  if (expectedOf(job.args[0], before).cutByStatePerturbations) return;
  const double direction = str2double(job.args[1]) > 0 ? 1 : -1;
  for (std::size_t k = 1; k < context.outputEventTimes.size(); ++k) {
    const double step = context.outputEventTimes[k].time - context.outputEventTimes[k - 1].time;
    check(step * direction >= 0, "events out of the order of time");
  }
}

}  // namespace
}  // namespace zelquin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelquin;
  fuzz::Sections input = fuzz::splitSections(fuzz::asText(data, size));
  input.files.erase("ReturnMsg.txt");
  fuzz::Job job{input.preamble, input.files, std::nullopt};
  if (job.args.empty()) job.args = {"m", "24"};
  ++fuzz::tally.inputs;
  if (!fuzz::withinBounds(job)) {
    ++fuzz::tally.rejected;
    return -1;
  }
  fuzz::limitMemory(job);

  const fuzz::Files& before = job.files;
  const std::vector<std::string>& args = job.args;
  const fuzz::JobOutcome outcome = fuzz::runJob(job);
  // Every job starts afresh: nothing of the first run may show in the second.
  const fuzz::JobOutcome again = fuzz::runJob(job);
  fuzz::check(again.status == outcome.status && again.files == outcome.files &&
                  again.outOfMemory == outcome.outOfMemory,
              "the same job run twice ended differently");
  const int status = outcome.status;
  const fuzz::Files& after = outcome.files;
  // The run's limit holds: what it does not count stays small.
  fuzz::check(!outcome.outOfMemory, "a job outgrew its memory limit by far (stopped there)");
  if (job.memoryLimit) {
    fuzz::check(outcome.peak <= *job.memoryLimit + fuzz::kUncountedBytes,
                "a job held more memory than its limit allows");
  }

  // Every result is written under a hidden temporary name and renamed: none is left.
  for (const auto& [name, bytes] : after) {
    fuzz::check(!name.starts_with(".") || before.count(name) != 0, "a job left a temporary");
  }

  const bool runs = args.size() <= 3 && (args.size() < 3 || args[2] == "run");
  if (args.size() > 3) {
    fuzz::check(status == kExitArguments, "more than three arguments, another exit status");
  } else {
    fuzz::check(status == kExitOk, "a job that ends with a status other than 0");
  }
  if (!runs) {
    fuzz::check(after == before, "a job that does not run changed the directory");
    ++fuzz::tally.notRun;
    return 0;
  }
  if (after.count("ReturnMsg.txt") != 0 && fuzz::isLimitCycleStatus(after.at("ReturnMsg.txt"))) {
    fuzz::checkLimitCycleJob(args, before, after);
    ++fuzz::tally.completed;
  } else if (after.count("ReturnMsg.txt") != 0) {
    fuzz::checkFailedJob(before, after);
    ++fuzz::tally.failed;
    const std::string& message = after.at("ReturnMsg.txt");
    if (message.ends_with(messages::kRaiseMemoryLimit)) ++fuzz::tally.atLimit;
  } else {
    fuzz::check(args.size() >= 2, "a job without a duration completed");
    fuzz::checkCompletedJob(args, before, after);
    fuzz::checkSameWithEvents(job, before, after);
    ++fuzz::tally.completed;
  }
  return 0;
}
