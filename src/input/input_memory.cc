// The memory that reading an input file holds.
#include "input/input_memory.h"

#include "platform/quoted_text.h"

namespace zelquin {

// Charges a file's text to the run's memory and words a refusal with the file's name. The refusal
// is set up before the text is charged, so that even this first charge can name the file.
InputMemory::InputMemory(RunContext& context, const std::string& fileName, std::uint64_t textBytes)
    : context_(context),
      refusal_(context.memory,
               [fileName](const MemoryLimit& limit) { return inputTooLarge(fileName, limit); }),
      text_(context.memory) {
  text_.raiseTo(textBytes);
}

std::string inputTooLarge(const std::string& fileName, const MemoryLimit& limit) {
  return quote(fileName) + " does not fit in the run's memory limit of " + limitText(limit) + "." +
         raiseLimitAdvice(limit);
}

}  // namespace zelquin
