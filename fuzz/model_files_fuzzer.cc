// The model's ".ops" file, "Params.txt" and "States.txt", read as a job reads them. The
// input is sections (fuzz_support.h) for "m.ops", "Params.txt" and "States.txt"; the
// preamble's first line is the duration text (24 without one).
//
// Checked: the read order (a failure leaves the files of the later steps untouched), the
// files' fate (the ".ops" file stays, the other two go once read), whole output codes, and
// numbers that survive being written out and read again.
#include <cmath>
#include <string>

#include "fuzz_support.h"
#include "input/model_files_reader.h"
#include "platform/failure.h"
#include "platform/memory_file_system.h"
#include "platform/number_text.h"

namespace zelquin::fuzz {
namespace {

std::string asNumberList(const std::vector<double>& numbers) {
  std::string text;
  for (const double v : numbers) text += exactText(v) + (text.size() % 3 == 0 ? "\n" : " \t");
  return text;
}

void checkNumbersReadBack(const std::vector<double>& numbers) {
  check(sameNumbers(parseNumberList(asNumberList(numbers)), numbers),
        "numbers written out do not read back the same");
}

}  // namespace
}  // namespace zelquin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelquin;
  const fuzz::Sections input = fuzz::splitSections(fuzz::asText(data, size));
  const std::string tmax = input.preamble.empty() ? "24" : input.preamble[0];
  MemoryFileSystem files;
  for (const char* name : {"m.ops", "Params.txt", "States.txt"}) {
    if (const auto found = input.files.find(name); found != input.files.end()) {
      files.files[name] = found->second;
    }
  }
  const auto before = files.files;
  const auto had = [&before](const char* name) { return before.count(name) != 0; };

  RunState state;
  RunContext context;
  try {
    const ModelFiles model = ReadModelFiles(state, context, files, "m", tmax);
    fuzz::check(fuzz::sameNumber(model.tmax, str2double(tmax)), "tmax is not its text's number");
    fuzz::check(files.files.size() == 1 && files.files["m.ops"] == before.at("m.ops"),
                "after a read only the unchanged \".ops\" file may be left");
    for (const double code : state.OPREQUIRED) {
      fuzz::check(!std::isnan(code) && std::trunc(code) == code, "an output code is not whole");
    }
    fuzz::checkNumbersReadBack(state.PARAM_VALS);
    fuzz::checkNumbersReadBack(model.State_Vals);
  } catch (const Failure& failure) {
    fuzz::checkMessage(failure.message());
    // Only a missing "States.txt" fails after a deletion: "Params.txt" is read and deleted
    // before "States.txt" is opened. Every other failure leaves the directory as it was.
    auto withoutParams = before;
    withoutParams.erase("Params.txt");
    fuzz::check(files.files == before || (!had("States.txt") && files.files == withoutParams),
                "a failed read changed a file it should not have reached");
  }
  return 0;
}
