// Reading the seed files: a "%f" scan of each whole file, under the run's memory limit from
// the first byte read.
#include "engine/seed_files.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cancellation.h"
#include "platform/failure.h"
#include "platform/memory_budget.h"
#include "platform/message_numbers.h"
#include "platform/messages.h"
#include "platform/number_text.h"
#include "platform/quoted_text.h"
#include "platform/text_reader.h"

namespace zelquin {
namespace {

std::string seedFilesText() {
  return "the seed of a limit-cycle search, the \"Time.txt\" and \"Data.txt\" that an earlier "
         "run wrote";
}

std::string tooLarge(const std::string& name, const MemoryLimit& limit) {
  return quote(name) + " does not fit in the run's memory limit of " + limitText(limit) + "." +
         raiseLimitAdvice(limit);
}

std::size_t lineAt(std::string_view text, std::size_t at) {
  return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n'));
}

// Every number of `text` (the file `name`), in order, its storage charged to `charge`.
std::vector<double> scanAll(std::string_view text, const std::string& name, MemoryCharge& charge,
                            const Cancellation* cancellation) {
  std::vector<double> numbers;
  for (std::size_t at = 0;;) {
    // A seed of millions of numbers takes seconds to scan: a stop is noticed on the way.
    constexpr std::size_t kNumbersBetweenChecks = 4096;
    if (numbers.size() % kNumbersBetweenChecks == 0) checkStop(cancellation);
    const NumberScan scan = scanNumber(text, at);
    if (!scan.matched) {
      if (scan.begin >= text.size()) break;  // only white space was left
      std::size_t wordEnd = scan.begin;
      while (wordEnd < text.size() && !isTextSpace(text[wordEnd])) ++wordEnd;
      throw Failure(quote(name) + " line " + std::to_string(lineAt(text, scan.begin)) + ": " +
                    quote(text.substr(scan.begin, wordEnd - scan.begin)) +
                    " is not a number; the file should hold " + seedFilesText() + ".");
    }
    if (numbers.size() == numbers.capacity()) {
      const std::size_t capacity = std::max<std::size_t>(64, 2 * numbers.capacity());
      charge.raiseTo(bytesOf(capacity, sizeof(double)),
                     bytesOf(numbers.capacity() + capacity, sizeof(double)));
      numbers.reserve(capacity);
    }
    numbers.push_back(scan.value);
    at = scan.end;
  }
  return numbers;
}

// The text of `name`, charged to `charge` before each growth while it is read: a file too
// large for the run's memory ends the reading there, not once it is all in memory. The
// failures of a name that is missing or not a regular file are the text reader's.
std::string readCharged(FileSystem& files, const std::string& name, MemoryCharge& charge) {
  requireRegularFile(files, name);
  return files.readTextBounded(
      name, [&charge](std::uint64_t bytes, std::uint64_t peak) { charge.raiseTo(bytes, peak); });
}

// The numbers of the seed file `name`. Once they pass the caller's checks it counts as
// deleted (keepSeedFile): it stays on disk until the outcome replaces it or the run fails.
std::vector<double> readSeedFile(RunContext& context, FileSystem& files, const std::string& name,
                                 MemoryCharge& charge) {
  if (isSeedKept(context, name) || files.kind(name) == FileKind::kMissing) {
    const char* other = name == kSeedTimesFile ? kSeedDataFile : kSeedTimesFile;
    throw Failure("The limit-cycle search (solver \"bvp4c\") starts from " + seedFilesText() +
                  ", but " + quote(name) + " is not in the working directory" +
                  (name == kSeedDataFile ? " (\"Time.txt\" was, and has been read)" : "") +
                  ". Run the job with an integrator first, then the search with " + quote(other) +
                  " and " + quote(name) + " left in place.");
  }
  const ScopedRefusal refusal(context.memory,
                              [&name](const MemoryLimit& limit) { return tooLarge(name, limit); });
  MemoryCharge textCharge(context.memory);
  const std::string text = readCharged(files, name, textCharge);
  return scanAll(text, name, charge, context.cancellation);
}

// The seed file `name` counts as deleted from now on; a failure of the run deletes it, its
// outcome replaces it.
void keepSeedFile(RunContext& context, const std::string& name) {
  context.results.seedKept.push_back(name);
}

}  // namespace

bool isSeedKept(const RunContext& context, const std::string& name) {
  const std::vector<std::string>& kept = context.results.seedKept;
  return std::find(kept.begin(), kept.end(), name) != kept.end();
}

Seed readSeed(const RunState& state, RunContext& context, FileSystem& files, std::size_t n) {
  Seed seed{{}, MemoryCharge(context.memory)};
  seed.guess.x = readSeedFile(context, files, kSeedTimesFile, seed.charge);
  keepSeedFile(context, kSeedTimesFile);

  // The numbers of "Data.txt" must make whole rows: a count that does not is a failure of
  // the reading, which leaves the file in place.
  MemoryCharge dataCharge(context.memory);
  const std::vector<double> data = readSeedFile(context, files, kSeedDataFile, dataCharge);
  if (n == 0 && !data.empty()) {
    throw Failure(quote(kSeedDataFile) + " holds " + countText(data.size(), "number") + ", but " +
                  quote(state.modelname + ".ops") +
                  " lists no output codes, so they make no seed rows.");
  }
  if (n > 0 && data.size() % n != 0) {
    throw Failure(quote(kSeedDataFile) + " holds " + countText(data.size(), "number") +
                  ", which is not a whole number of seed rows of " + std::to_string(n) +
                  " (one value per output code of " + quote(state.modelname + ".ops") +
                  "): the last row has only " + countText(data.size() % n, "value") + ".");
  }
  const std::size_t rows = n == 0 ? 0 : data.size() / n;
  const ScopedRefusal refusal(
      context.memory, [](const MemoryLimit& limit) { return tooLarge(kSeedDataFile, limit); });
  // The times keep their block; the table is copied out of the numbers read, which go.
  seed.charge.add(bytesOf(data.size(), sizeof(double)));
  keepSeedFile(context, kSeedDataFile);
  seed.guess.y = Eigen::Map<const Matrix>(data.data(), Eigen::Index(n), Eigen::Index(rows));
  return seed;
}

}  // namespace zelquin
