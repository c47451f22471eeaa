// Readers of the optional environment files "LD.txt", "Temp.txt" and "Vern.txt".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "entry/run_context.h"
#include "entry/run_state.h"
#include "platform/file_system.h"

namespace zelquin {

// "LD.txt" as read: the rows of leading numbers and HAS_LD (columns - 1, -1 with no number).
struct LightSchedule {
  Table LD_DEF;
  int HAS_LD = -1;
};

// Each line gives the numbers at its start (the rest of the line is ignored); a line without
// one adds no row; a line whose count differs from the first row's is an error. With a
// `budget`, the rows are charged to it as they are read.
LightSchedule parseLightSchedule(std::string_view contents, const std::string& fileName,
                                 const MemoryBudget* budget = nullptr);

// "Temp.txt" as read: all numbers taken in (time, temperature) pairs, lines playing no part.
// Text that is not a number and an odd count of numbers are errors. With a `budget`, the
// numbers and the rows are charged to it.
Table parseTemperatureSchedule(std::string_view contents, const std::string& fileName,
                               const MemoryBudget* budget = nullptr);

// "Vern.txt" as read: its lines, each with its line feed (a last line without one as it is).
std::vector<std::string> parseVernLines(std::string_view contents);

// Reads and deletes each of the three files that exists, in that order, into LD_DEF,
// TEMP_DEF and VERN_VALS, and sets HAS_LD, HAS_TEMP and HAS_VERN; what it keeps is charged
// to the run's memory.
void ReadEnvironmentFiles(RunState& state, RunContext& context, FileSystem& files);

}  // namespace zelquin
