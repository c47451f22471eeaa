// What reading one input file holds in the run's memory: its text while it is parsed, and
// what the run keeps of it. A reading that does not fit fails with a message naming the file.
#pragma once

#include <cstdint>
#include <string>

#include "entry/run_context.h"
#include "platform/memory_budget.h"

namespace zelquin {

class InputMemory {
 public:
  // Charges the `textBytes` of the text of `fileName` to the run's memory for as long as
  // this lives.
  InputMemory(RunContext& context, const std::string& fileName, std::uint64_t textBytes);

  // Charges `bytes` that the run keeps of the file (beside its tables, which charge
  // themselves) until the end of the run.
  void keep(std::uint64_t bytes) { context_.heldInputs.add(bytes); }

 private:
  RunContext& context_;
  ScopedRefusal refusal_;
  MemoryCharge text_;
};

// The failure of an input file that does not fit in the run's memory limit.
std::string inputTooLarge(const std::string& fileName, const MemoryLimit& limit);

}  // namespace zelquin
