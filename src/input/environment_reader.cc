// Readers of "LD.txt", "Temp.txt" and "Vern.txt": each is read whole only when it exists,
// and deleted only once its whole content has been taken.
#include "input/environment_reader.h"

#include <algorithm>
#include <optional>

#include "input/input_memory.h"
#include "platform/failure.h"
#include "platform/number_text.h"
#include "platform/quoted_text.h"
#include "platform/text_reader.h"

namespace zelquin {
namespace {

// Turns three optional text files into tables, lines and flags of the run state. For each file in
// turn, ReadEnvironmentFiles sets the flag to 0, charges the text to the run's memory, parses it,
// stores the result, deletes the file and only then sets the flag from what was read. A parser
// that throws therefore leaves its file in place and its flag at 0. The two tables charge
// themselves to the budget passed in; parseVernLines takes no budget, so its caller charges for
// the lines.
constexpr const char* kLightFile = "LD.txt";
constexpr const char* kTemperatureFile = "Temp.txt";
constexpr const char* kVernFile = "Vern.txt";

std::string numbersText(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " number" : " numbers");
}

}  // namespace

LightSchedule parseLightSchedule(std::string_view contents, const std::string& fileName,
                                 const MemoryBudget* budget) {
  LightSchedule schedule;
  // A line may hold any count of numbers, so the row grows under the budget too.
  std::vector<double> row;
  MemoryCharge rowCharge = budget ? MemoryCharge(*budget) : MemoryCharge();
  const auto append = [&row, &rowCharge](double value) {
    if (row.size() == row.capacity()) {
      // Capacity starts at 16 and doubles. Growing from 16 to 32 doubles ends at 256 bytes but
      // peaks at 384, since reserve holds both buffers while it copies. The charge comes first, so
      // that a refusal prevents the allocation.
      const std::size_t capacity = std::max<std::size_t>(16, 2 * row.capacity());
      rowCharge.raiseTo(capacity * sizeof(double), (row.capacity() + capacity) * sizeof(double));
      row.reserve(capacity);
    }
    row.push_back(value);
  };
  std::size_t lineNumber = 0;
  std::size_t lineBegin = 0;
  while (lineBegin < contents.size()) {
    ++lineNumber;
    // On a last line without a line feed, find gives npos and min turns it into the end of the
    // text.
    const std::size_t lineEnd = std::min(contents.find('\n', lineBegin), contents.size());
    const std::string_view line = contents.substr(lineBegin, lineEnd - lineBegin);
    lineBegin = lineEnd + 1;

    row.clear();
    for (NumberScan scan = scanNumber(line, 0); scan.matched; scan = scanNumber(line, scan.end)) {
      append(scan.value);
    }
    if (row.empty()) continue;
    if (schedule.LD_DEF.cols() == 0) {
      schedule.LD_DEF = budget ? Table(0, row.size(), *budget) : Table(0, row.size());
    }
    if (row.size() != schedule.LD_DEF.cols()) {
      throw Failure(quote(fileName) + " line " + std::to_string(lineNumber) + ": " +
                    numbersText(row.size()) + " where the first row has " +
                    std::to_string(schedule.LD_DEF.cols()) + ".");
    }
    schedule.LD_DEF.appendRow(row);
  }
  // Three columns give 2 and a text without numbers gives -1; the cast precedes the subtraction
  // because an unsigned 0 would wrap around.
  schedule.HAS_LD = static_cast<int>(schedule.LD_DEF.cols()) - 1;
  return schedule;
}

Table parseTemperatureSchedule(std::string_view contents, const std::string& fileName,
                               const MemoryBudget* budget) {
  const std::vector<double> numbers = textread(contents, "%f", fileName)[0].numbers;
  MemoryCharge numbersCharge = budget ? MemoryCharge(*budget) : MemoryCharge();
  numbersCharge.raiseTo(bytesOf(numbers.size(), sizeof(double)));
  // The loop below views two numbers at a time from &numbers[k], so an odd count would read past
  // the end. The numbers 1 2 3 4 give the rows (1, 2) and (3, 4).
  if (numbers.size() % 2 != 0) {
    throw Failure(quote(fileName) + " holds an odd count of numbers (" +
                  std::to_string(numbers.size()) + "): the last time has no temperature.");
  }
  Table schedule = budget ? Table(0, 2, *budget) : Table(0, 2);
  for (std::size_t k = 0; k < numbers.size(); k += 2) schedule.appendRow({&numbers[k], 2});
  return schedule;
}

std::vector<std::string> parseVernLines(std::string_view contents) {
  std::vector<std::string> lines;
  std::size_t lineBegin = 0;
  while (lineBegin < contents.size()) {
    // The end is the line feed itself, or else the last character: "a\nb" gives "a\n" and "b". The
    // loop condition keeps size() - 1 from wrapping on an empty text.
    const std::size_t lineEnd = std::min(contents.find('\n', lineBegin), contents.size() - 1);
    lines.emplace_back(contents.substr(lineBegin, lineEnd + 1 - lineBegin));
    lineBegin = lineEnd + 1;
  }
  return lines;
}

void ReadEnvironmentFiles(RunState& state, RunContext& context, FileSystem& files) {
  state.HAS_LD = 0;
  if (const std::optional<std::string> text = readOptionalTextFile(files, kLightFile)) {
    // Lives to the end of the block, so a refusal while the table grows still names this file.
    const InputMemory reading(context, kLightFile, text->size());
    LightSchedule schedule = parseLightSchedule(*text, kLightFile, &context.memory);
    state.LD_DEF = std::move(schedule.LD_DEF);
    files.remove(kLightFile);
    state.HAS_LD = schedule.HAS_LD;
  }

  state.HAS_TEMP = 0;
  if (const std::optional<std::string> text = readOptionalTextFile(files, kTemperatureFile)) {
    const InputMemory reading(context, kTemperatureFile, text->size());
    state.TEMP_DEF = parseTemperatureSchedule(*text, kTemperatureFile, &context.memory);
    files.remove(kTemperatureFile);
    state.HAS_TEMP = 1;
  }

  state.HAS_VERN = 0;
  if (const std::optional<std::string> text = readOptionalTextFile(files, kVernFile)) {
    InputMemory reading(context, kVernFile, text->size());
    // The lines hold the text once more, each in a string of its own.
    const auto lines = static_cast<std::uint64_t>(std::count(text->begin(), text->end(), '\n')) + 1;
    // The count is an upper bound: "a\nb\n" counts 3 for 2 lines. Charging before the parse lets a
    // refusal come before the copies are made.
    reading.keep(bytesOf(lines, sizeof(std::string)) + text->size());
    state.VERN_VALS = parseVernLines(*text);
    files.remove(kVernFile);
    state.HAS_VERN = 1;
  }
}

}  // namespace zelquin
