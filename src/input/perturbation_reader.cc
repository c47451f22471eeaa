// Readers of the model's ".pmpt" and ".stpt" files; both are optional and stay in place.
#include "input/perturbation_reader.h"

#include <algorithm>
#include <optional>

#include "input/input_memory.h"
#include "platform/text_reader.h"

namespace zelquin {

// Turns the columns of two optional perturbation files into records, and derives from the
// parameter records a sorted list of the parameters they touch. ReadPerturbationFiles drives this:
// it empties the lists, reads each file that exists, parses it and then charges what the run
// keeps. The text itself is charged only while its block runs. A parser that throws leaves its
// list empty, because the assignment comes after the parse.
std::vector<ParamPerturbation> parseParamPerturbations(std::string_view contents,
                                                       const std::string& fileName) {
  const std::vector<TextColumn> columns = textread(contents, "%d %f %f %f %c", fileName);
  const std::vector<double>& param_no = columns[0].numbers;
  const std::vector<double>& t_on = columns[1].numbers;
  const std::vector<double>& t_off = columns[2].numbers;
  const std::vector<double>& pet_size = columns[3].numbers;
  const std::vector<char>& pet_type = columns[4].chars;
  std::vector<ParamPerturbation> records(param_no.size());
  // Entry k of each column belongs to record k, so the columns must be as long as the first one,
  // which sets the count.
  for (std::size_t k = 0; k < records.size(); ++k) {
    records[k] = {param_no[k], t_on[k], t_off[k], pet_size[k], pet_type[k]};
  }
  return records;
}

std::vector<StatePerturbation> parseStatePerturbations(std::string_view contents,
                                                       const std::string& fileName) {
  const std::vector<TextColumn> columns = textread(contents, "%d %f %f %c", fileName);
  const std::vector<double>& state_no = columns[0].numbers;
  const std::vector<double>& t_on = columns[1].numbers;
  const std::vector<double>& pet_size = columns[2].numbers;
  const std::vector<char>& pet_type = columns[3].chars;
  std::vector<StatePerturbation> records(state_no.size());
  for (std::size_t k = 0; k < records.size(); ++k) {
    records[k] = {state_no[k], t_on[k], pet_size[k], pet_type[k]};
  }
  return records;
}

std::vector<double> perturbedParams(const std::vector<ParamPerturbation>& perturbations) {
  std::vector<double> numbers;
  numbers.reserve(perturbations.size());
  for (const ParamPerturbation& perturbation : perturbations) {
    numbers.push_back(perturbation.param);
  }
  // "%d" yields no NaN, so the numbers are totally ordered.
  std::sort(numbers.begin(), numbers.end());
  // std::unique drops only neighbouring duplicates, which is why the sort comes first: 7, 3, 7
  // becomes 3, 7, 7 and then 3, 7.
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

void ReadPerturbationFiles(RunState& state, RunContext& context, FileSystem& files,
                           const std::string& modelname) {
  // Cleared before the file is looked for, so that a model without one ends with no perturbations
  // rather than those already in the state.
  state.PARAM_PET.clear();
  state.PETURBED_PARAMS.clear();
  const std::string paramFile = modelname + ".pmpt";
  if (const std::optional<std::string> text = readOptionalTextFile(files, paramFile)) {
    InputMemory reading(context, paramFile, text->size());
    state.PARAM_PET = parseParamPerturbations(*text, paramFile);
    state.PETURBED_PARAMS = perturbedParams(state.PARAM_PET);
    // The sizes are known only after both lists are filled. Three records on two distinct
    // parameters charge three ParamPerturbation and two doubles.
    reading.keep(bytesOf(state.PARAM_PET.size(), sizeof(ParamPerturbation)) +
                 bytesOf(state.PETURBED_PARAMS.size(), sizeof(double)));
  }

  state.STATE_PET.clear();
  const std::string stateFile = modelname + ".stpt";
  if (const std::optional<std::string> text = readOptionalTextFile(files, stateFile)) {
    InputMemory reading(context, stateFile, text->size());
    state.STATE_PET = parseStatePerturbations(*text, stateFile);
    // No list of distinct states is built, so the records are all that is charged here.
    reading.keep(bytesOf(state.STATE_PET.size(), sizeof(StatePerturbation)));
  }
}

}  // namespace zelquin
