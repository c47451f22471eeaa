// Whole jobs in memory: a working directory made from the input, run through the entry on a
// MemoryFileSystem. The input is sections (fuzz_support.h): the preamble holds the command
// line, one argument per line ("m" and "24" when it is empty); each section is a file of
// the working directory ("ReturnMsg.txt" excepted, so that a job's own message is told
// apart).
//
// Each job is kept small (see withinBudget): inputs that would make a long run are
// rejected, not run. Each job runs twice, and must end the same way both times (nothing of
// a job may outlive it in the process). Checked after each job:
// - more than three arguments, a mode other than "run", and "final" change nothing;
// - a failed job leaves a non-empty "ReturnMsg.txt" that is not an internal error, no
//   result tables, and every file it did not consume as it was;
// - a completed job has consumed its inputs, carried "Vern.txt" through unchanged, kept the
//   model's files, and written tables of a row per time: the times from 0 to tmax in order
//   (when no state perturbation cuts the run), Data.txt with a value per output code,
//   LD.txt (only with light channels) with one per channel, ParamVals.txt (only with
//   perturbed parameters) headed by their numbers.
#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "allocation_budget.h"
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
#include "platform/number_text.h"

namespace zelquin::fuzz {
namespace {

using Files = std::map<std::string, std::string>;

// The bounds of a job that takes milliseconds: a duration and perturbation times of two
// days, steps that are not tiny, few points per step, tolerances a run can meet quickly,
// and model inputs of moderate size and sign. Outside them the integrators often crawl:
// large rates make the model stiff, and a negative rate or level, or a run backward in
// time, drives levels below zero, where the steps chatter across a kink of the model's
// right-hand side (the run then ends only at the integrators' point cap, after minutes).
// Within them it still happens now and then; the memory budget below ends those jobs.
constexpr double kMaxHours = 48;
constexpr double kMinMaxStep = 0.1;
constexpr double kMaxRefine = 4;
constexpr double kMinRelTol = 1e-6;
constexpr double kMinAbsTol = 1e-9;
constexpr double kMaxMagnitude = 100;
constexpr double kMaxBackwardHours = 0.1;

// What one job may allocate in all (frees not subtracted): a few times what the largest job
// within the bounds above needs, so that only a crawling run meets it, and ends (out of
// memory) within half a second.
constexpr std::size_t kJobMemory = std::size_t{8} << 20;

bool atMost(double v, double bound) { return !(std::abs(v) > bound); }  // NaN passes
bool moderate(double v) { return !(v < 0) && atMost(v, kMaxMagnitude); }

// Whether the job stays small. Unreadable files pass: the job fails on them early.
bool withinBudget(const std::vector<std::string>& args, const Files& files) {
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

void checkCompletedJob(const std::vector<std::string>& args, const Files& before,
                       const Files& after) {
  const std::string& model = args[0];
  const double tmax = str2double(args[1]);
  for (const char* consumed : {"Settings.txt", "Params.txt", "States.txt"}) {
    check(after.count(consumed) == 0, "a completed job left an input file");
  }
  for (const std::string suffix : {".ops", ".pmpt", ".stpt"}) {
    const auto found = before.find(model + suffix);
    if (found != before.end()) {
      check(after.count(found->first) != 0 && after.at(found->first) == found->second,
            "a completed job changed a model file");
    }
  }
  check(after.count("Vern.txt") == before.count("Vern.txt"), "Vern.txt was not carried through");
  if (before.count("Vern.txt") != 0) {
    check(after.at("Vern.txt") == toTextMode(before.at("Vern.txt")), "Vern.txt was changed");
  }
  check(after.count("Temp.txt") == before.count("Temp.txt"), "Temp.txt was not written back");

  check(after.count("Time.txt") != 0 && after.count("Data.txt") != 0, "no Time.txt or Data.txt");
  const std::vector<std::string> times = linesOf(after.at("Time.txt"));
  const std::vector<std::string> rows = linesOf(after.at("Data.txt"));
  check(rows.size() == times.size(), "Data.txt and Time.txt differ in length");
  if (after.count("Temp.txt") != 0) {
    check(countOf(after.at("Temp.txt"), '\n') == times.size(), "Temp.txt is not a row per time");
  }

  const Expected expected = expectedOf(model, before);
  for (const std::string& row : rows) {
    check(countOf(row, '\t') == expected.outputs, "a Data.txt row without a value per code");
  }
  check(after.count("LD.txt") == (expected.lightChannels > 0 ? 1 : 0),
        "LD.txt is written back without light channels, or not with them");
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

// `writing`: the job may have failed while writing its results (only running out of memory
// fails there, in memory), so that some result files are written and stay.
void checkFailedJob(const Files& before, const Files& after, bool writing) {
  const std::string& message = after.at("ReturnMsg.txt");
  check(!message.empty(), "a failed job left an empty ReturnMsg.txt");
  // The guard's text for an exception that is not ours: the job failed where nothing
  // expected a failure, and the message cannot tell the user what to change.
  check(message.rfind("Internal error", 0) != 0, "a job failed with an internal error");
  const std::set<std::string> consumed{"Settings.txt", "Params.txt", "States.txt",
                                       "LD.txt",       "Temp.txt",   "Vern.txt"};
  const std::set<std::string> results{"Time.txt", "Data.txt", "LD.txt",
                                      "Temp.txt", "Vern.txt", "ParamVals.txt"};
  // Only the inputs that a job consumes may be gone; nothing else may have changed, except
  // result files being written.
  for (const auto& [name, bytes] : before) {
    const auto found = after.find(name);
    if (found == after.end()) {
      check(consumed.count(name) != 0, "a failed job deleted a file it does not consume");
    } else if (!(writing && results.count(name) != 0)) {
      check(found->second == bytes, "a failed job changed a file");
    }
  }
  for (const auto& [name, bytes] : after) {
    check(
        name == "ReturnMsg.txt" || before.count(name) != 0 || (writing && results.count(name) != 0),
        "a failed job wrote a result");
  }
}

// How the inputs of this process fared, printed when it ends: the figures of a campaign.
struct Tally {
  std::size_t inputs = 0, rejected = 0, notRun = 0, completed = 0, failed = 0, outOfMemory = 0;
  ~Tally() {
    std::fprintf(stderr,
                 "job tally: %zu inputs, %zu rejected as too long, %zu not run (mode or "
                 "arguments), %zu jobs completed, %zu failed (%zu of them out of memory)\n",
                 inputs, rejected, notRun, completed, failed, outOfMemory);
  }
};
Tally tally;

struct JobOutcome {
  int status = 0;
  Files files;
  bool outOfMemory = false;
};

JobOutcome runJob(const std::vector<std::string>& args, const Files& before) {
  MemoryFileSystem files;
  files.files = before;
  std::ostringstream err;
  JobOutcome outcome;
  {
    const AllocationBudget budget(kJobMemory);
    outcome.status = zelquinMain(args, files, err);
    outcome.outOfMemory = budget.exhausted();
  }
  outcome.files = std::move(files.files);
  return outcome;
}

}  // namespace
}  // namespace zelquin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelquin;
  fuzz::Sections input = fuzz::splitSections(fuzz::asText(data, size));
  input.files.erase("ReturnMsg.txt");
  std::vector<std::string> args = input.preamble;
  if (args.empty()) args = {"m", "24"};
  ++fuzz::tally.inputs;
  if (!fuzz::withinBudget(args, input.files)) {
    ++fuzz::tally.rejected;
    return -1;
  }

  const fuzz::Files& before = input.files;
  const fuzz::JobOutcome outcome = fuzz::runJob(args, before);
  // Every job starts afresh: nothing of the first run may show in the second.
  const fuzz::JobOutcome again = fuzz::runJob(args, before);
  fuzz::check(again.status == outcome.status && again.files == outcome.files &&
                  again.outOfMemory == outcome.outOfMemory,
              "the same job run twice ended differently");
  const int status = outcome.status;
  const bool outOfMemory = outcome.outOfMemory;
  const fuzz::Files& after = outcome.files;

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
  fuzz::check(!outOfMemory || after.count("ReturnMsg.txt") != 0,
              "a job that ran out of memory did not fail");
  if (after.count("ReturnMsg.txt") != 0) {
    fuzz::checkFailedJob(before, after, outOfMemory);
    ++fuzz::tally.failed;
    if (outOfMemory) ++fuzz::tally.outOfMemory;
  } else {
    fuzz::check(args.size() >= 2, "a job without a duration completed");
    fuzz::checkCompletedJob(args, before, after);
    ++fuzz::tally.completed;
  }
  return 0;
}
