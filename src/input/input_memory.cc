// The memory that reading an input file holds.
#include "input/input_memory.h"

#include "platform/messages.h"

namespace zelquin {

InputMemory::InputMemory(RunState& state, const std::string& fileName, std::uint64_t textBytes)
    : state_(state),
      refusal_(*state.memory,
               [fileName](const MemoryBudget& budget) { return inputTooLarge(fileName, budget); }),
      text_(state.memory.get()) {
  text_.raiseTo(textBytes);
}

std::string inputTooLarge(const std::string& fileName, const MemoryBudget& budget) {
  return "\"" + fileName + "\" does not fit in the run's memory limit of " +
         megabytesText(budget.limit()) + "." + std::string(messages::kRaiseMemoryLimit);
}

}  // namespace zelquin
