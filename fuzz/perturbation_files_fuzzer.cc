// The model's ".pmpt" and ".stpt" files and the time spans cut from them. The input is
// sections (fuzz_support.h) for "m.pmpt" and "m.stpt"; the preamble's first line is the
// duration text (48 without one).
//
// Checked: both files stay as they were; records that read back the same when written
// out; the perturbed parameters ascending and distinct, exactly those of the records; and
// spans that join up (each starts where the one before ended), none of them empty, from
// the first perturbation (or 0) to tmax (or the last perturbation).
#include <algorithm>
#include <string>

#include "fuzz_support.h"
#include "input/perturbation_reader.h"
#include "input/time_spans.h"
#include "platform/failure.h"
#include "platform/memory_file_system.h"
#include "platform/number_text.h"

namespace zelquin::fuzz {
namespace {

std::string asRecords(const std::vector<ParamPerturbation>& records) {
  std::string text;
  for (const ParamPerturbation& r : records) {
    text += exactText(r.param) + " " + exactText(r.on) + "\t" + exactText(r.off) + " " +
            exactText(r.size) + " " + r.type + "\n";
  }
  return text;
}

std::string asRecords(const std::vector<StatePerturbation>& records) {
  std::string text;
  for (const StatePerturbation& r : records) {
    text += exactText(r.state) + "\t" + exactText(r.time) + " " + exactText(r.size) + " " + r.type +
            "\r\n";
  }
  return text;
}

bool same(const ParamPerturbation& a, const ParamPerturbation& b) {
  return sameNumber(a.param, b.param) && sameNumber(a.on, b.on) && sameNumber(a.off, b.off) &&
         sameNumber(a.size, b.size) && a.type == b.type;
}

bool same(const StatePerturbation& a, const StatePerturbation& b) {
  return sameNumber(a.state, b.state) && sameNumber(a.time, b.time) && sameNumber(a.size, b.size) &&
         a.type == b.type;
}

template <typename Record>
bool sameRecords(const std::vector<Record>& a, const std::vector<Record>& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](const Record& x, const Record& y) { return same(x, y); });
}

// Equal values (0 and -0 alike), or both NaN: how the span builder compares times.
bool sameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool whole(double v) { return !std::isnan(v) && std::trunc(v) == v; }

void checkRecords(const RunState& state) {
  for (const ParamPerturbation& r : state.PARAM_PET) {
    check(whole(r.param), "a parameter number is not whole");
    check(!isTextSpace(r.type), "a type letter is white space");
  }
  for (const StatePerturbation& r : state.STATE_PET) {
    check(whole(r.state), "a state number is not whole");
    check(!isTextSpace(r.type), "a type letter is white space");
  }
  check(sameRecords(parseParamPerturbations(asRecords(state.PARAM_PET), "m.pmpt"), state.PARAM_PET),
        "parameter perturbations written out do not read back the same");
  check(sameRecords(parseStatePerturbations(asRecords(state.STATE_PET), "m.stpt"), state.STATE_PET),
        "state perturbations written out do not read back the same");

  const std::vector<double>& numbers = state.PETURBED_PARAMS;
  check(std::adjacent_find(numbers.begin(), numbers.end(), std::greater_equal<>()) == numbers.end(),
        "the perturbed parameters are not ascending and distinct");
  for (const ParamPerturbation& r : state.PARAM_PET) {
    check(std::binary_search(numbers.begin(), numbers.end(), r.param),
          "a perturbed parameter is missing");
  }
  check(numbers.size() <= state.PARAM_PET.size(), "a perturbed parameter without a record");
}

void checkSpans(const std::vector<StatePerturbation>& perturbations, double tmax) {
  const std::vector<TimeSpan> spans = buildTimeSpans(perturbations, tmax);
  if (perturbations.empty()) {
    check(spans.size() == 1 && spans[0].start == 0 && sameNumber(spans[0].end, tmax),
          "without state perturbations the span is not (0, tmax)");
    return;
  }
  check(spans.size() <= perturbations.size() + 1, "more spans than perturbations + 1");
  for (std::size_t k = 0; k < spans.size(); ++k) {
    check(!(spans[k].start == spans[k].end), "an empty span");
    if (k > 0) check(sameValue(spans[k - 1].end, spans[k].start), "spans do not join up");
  }
  if (spans.empty()) return;
  const double first = perturbations.front().time;
  const double last = perturbations.back().time;
  check(sameValue(spans.front().start, first > 0 ? 0.0 : first), "the first span's start");
  check(sameValue(spans.back().end, last < tmax ? tmax : last), "the last span's end");
}

}  // namespace
}  // namespace zelquin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelquin;
  const fuzz::Sections input = fuzz::splitSections(fuzz::asText(data, size));
  const double tmax = str2double(input.preamble.empty() ? "48" : input.preamble[0]);
  MemoryFileSystem files;
  for (const char* name : {"m.pmpt", "m.stpt"}) {
    if (const auto found = input.files.find(name); found != input.files.end()) {
      files.files[name] = found->second;
    }
  }
  const auto before = files.files;

  RunState state;
  RunContext context;
  try {
    ReadPerturbationFiles(state, context, files, "m");
    fuzz::checkRecords(state);
    fuzz::checkSpans(state.STATE_PET, tmax);
  } catch (const Failure& failure) {
    fuzz::checkMessage(failure.message());
  }
  fuzz::check(files.files == before, "a perturbation file was changed or deleted");
  return 0;
}
