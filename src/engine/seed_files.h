// The seed of the limit-cycle search: the "Time.txt" and "Data.txt" of an earlier run, read
// with "%f" in file order and deleted once read.
#pragma once

#include <cstddef>

#include "entry/run_state.h"
#include "platform/file_system.h"
#include "platform/memory_budget.h"
#include "solvers/bvp_solver.h"

namespace zelquin {

inline constexpr const char* kSeedTimesFile = "Time.txt";
inline constexpr const char* kSeedDataFile = "Data.txt";

// The seed as the search hands it to the solver, with the memory it holds charged to the run.
struct Seed {
  bvp::BvpGuess guess;
  MemoryCharge charge;  // guess.x and guess.y, for as long as the seed lives
};

// Reads every number of "Time.txt" into x, then deletes it; then every number of
// "Data.txt" in groups of n (line breaks do not matter), one column of y per group, then
// deletes it. A missing file, text that is not a number, and a count of numbers in
// "Data.txt" that is not a multiple of n fail with a message naming the file; a file that
// fails is not deleted. The text (as it is read) and the numbers count against the run's
// memory; a file that does not fit ends the run with the memory message naming it.
Seed readSeed(RunState& state, FileSystem& files, std::size_t n);

}  // namespace zelquin
