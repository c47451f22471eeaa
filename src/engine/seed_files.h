// The seed of the limit-cycle search: the "Time.txt" and "Data.txt" of an earlier run, read
// with "%f" in file order and deleted once read.
#pragma once

#include <cstddef>

#include "entry/run_context.h"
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

// Reads every number of "Time.txt" into x; then every number of "Data.txt" in groups of n
// (line breaks do not matter), one column of y per group. Each file counts as deleted once
// read (a second reading finds it missing), but stays on disk, listed in
// context.results.seedKept, until the outcome's file replaces it (WriteResultFiles) or the
// run fails (settleResultFiles): a stopped search gives its seed back. A missing file, text
// that is not a number, and a count of numbers in "Data.txt" that is not a multiple of n
// fail with a message naming the file; a file that fails is not counted as read. The text
// (as it is read) and the numbers count against the run's memory; a file that does not fit
// ends the run with the memory message naming it. A stop asked of the run is noticed while
// the numbers are scanned.
Seed readSeed(const RunState& state, RunContext& context, FileSystem& files, std::size_t n);

// Whether the seed file `name` was read and is still kept on disk.
bool isSeedKept(const RunContext& context, const std::string& name);

}  // namespace zelquin
