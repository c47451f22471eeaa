// Readers of the model's output list and of the initial values, in their fixed order.
#include "input/model_files_reader.h"

#include "input/input_memory.h"
#include "platform/number_text.h"
#include "platform/text_reader.h"

namespace zelquin {
namespace {

// Reads one of the consumed numeric files whole, then deletes it. A missing file fails with
// the file layer's message, before anything is deleted.
std::vector<double> consumeNumberFile(RunContext& context, FileSystem& files,
                                      const std::string& name) {
  const std::string text = files.readText(name);
  InputMemory reading(context, name, text.size());
  std::vector<double> numbers = parseNumberList(text);
  reading.keep(bytesOf(numbers.size(), sizeof(double)));
  files.remove(name);
  return numbers;
}

}  // namespace

std::vector<double> parseOutputCodes(std::string_view contents, const std::string& fileName) {
  return std::move(textread(contents, "%d", fileName)[0].numbers);
}

std::vector<double> parseNumberList(std::string_view contents) {
  std::vector<double> numbers;
  for (NumberScan scan = scanNumber(contents, 0); scan.matched;
       scan = scanNumber(contents, scan.end)) {
    numbers.push_back(scan.value);
  }
  return numbers;
}

ModelFiles ReadModelFiles(RunState& state, RunContext& context, FileSystem& files,
                          const std::string& modelname, const std::string& tmax) {
  ModelFiles model;
  // A tmax that is not a finite number is not refused here: the run driver decides.
  model.tmax = str2double(tmax);
  const std::string opsFile = modelname + ".ops";
  {
    const std::string text = readTextFile(files, opsFile);
    InputMemory reading(context, opsFile, text.size());
    state.OPREQUIRED = parseOutputCodes(text, opsFile);
    reading.keep(bytesOf(state.OPREQUIRED.size(), sizeof(double)));
  }
  state.PARAM_VALS = consumeNumberFile(context, files, "Params.txt");
  model.State_Vals = consumeNumberFile(context, files, "States.txt");
  return model;
}

}  // namespace zelquin
