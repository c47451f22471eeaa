// "LD.txt", "Temp.txt" and "Vern.txt", read as a job reads them. The input is sections
// (fuzz_support.h) for any of the three files.
//
// Checked: the flags, tables whose rows are all there and read back the same when written
// out, "Vern.txt" lines that put together give back the file (in text mode), and the
// files' fate: each is deleted once read, in that order, and a failure stops at the file
// it found wrong, leaving it and the later ones in place.
#include <array>
#include <string>

#include "fuzz_support.h"
#include "input/environment_reader.h"
#include "platform/failure.h"
#include "platform/memory_file_system.h"

namespace zelquin::fuzz {
namespace {

constexpr std::array<const char*, 3> kOrder{"LD.txt", "Temp.txt", "Vern.txt"};

std::string asLines(const Table& table) {
  std::string text;
  for (std::uint64_t r = 0; r < table.rows(); ++r) {
    for (std::size_t c = 0; c < table.cols(); ++c) text += exactText(table.at(r, c)) + " ";
    text += "\n";
  }
  return text;
}

bool sameTable(const Table& a, const Table& b) {
  if (a.rows() != b.rows() || a.cols() != b.cols()) return false;
  for (std::uint64_t r = 0; r < a.rows(); ++r) {
    for (std::size_t c = 0; c < a.cols(); ++c) {
      if (!sameNumber(a.at(r, c), b.at(r, c))) return false;
    }
  }
  return true;
}

void checkSuccess(const RunState& state, const std::map<std::string, std::string>& before) {
  const auto had = [&before](const char* name) { return before.count(name) != 0; };
  check(state.HAS_TEMP == (had("Temp.txt") ? 1 : 0), "HAS_TEMP is not whether Temp.txt was");
  check(state.HAS_VERN == (had("Vern.txt") ? 1 : 0), "HAS_VERN is not whether Vern.txt was");
  if (!had("LD.txt")) {
    check(state.HAS_LD == 0 && state.LD_DEF.rows() == 0, "a light schedule without LD.txt");
  } else {
    const Table& D = state.LD_DEF;
    check(state.HAS_LD == static_cast<int>(D.cols()) - 1, "HAS_LD is not the columns - 1");
    check(D.storedRows() == D.rows(), "a light schedule row is missing");
    check(D.rows() == 0 || D.cols() > 0, "light schedule rows without columns");
    check(sameTable(parseLightSchedule(asLines(D), "LD.txt").LD_DEF, D),
          "the light schedule written out does not read back the same");
  }
  if (had("Temp.txt")) {
    const Table& D = state.TEMP_DEF;
    check(D.cols() == 2 && D.storedRows() == D.rows(), "a temperature row is not a pair");
    check(sameTable(parseTemperatureSchedule(asLines(D), "Temp.txt"), D),
          "the temperature schedule written out does not read back the same");
  }
  if (had("Vern.txt")) {
    std::string joined;
    for (std::size_t k = 0; k < state.VERN_VALS.size(); ++k) {
      const std::string& line = state.VERN_VALS[k];
      check(!line.empty(), "an empty Vern.txt entry");
      const std::size_t feed = line.find('\n');
      check(feed == std::string::npos || feed + 1 == line.size(), "a line feed inside a line");
      check(feed != std::string::npos || k + 1 == state.VERN_VALS.size(),
            "a Vern.txt line without line feed before the last");
      joined += line;
    }
    check(joined == toTextMode(before.at("Vern.txt")), "Vern.txt lines do not give the file");
  }
}

}  // namespace
}  // namespace zelquin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelquin;
  const fuzz::Sections input = fuzz::splitSections(fuzz::asText(data, size));
  MemoryFileSystem files;
  for (const char* name : fuzz::kOrder) {
    if (const auto found = input.files.find(name); found != input.files.end()) {
      files.files[name] = found->second;
    }
  }
  const auto before = files.files;

  RunState state;
  RunContext context;
  try {
    ReadEnvironmentFiles(state, context, files);
    fuzz::check(files.files.empty(), "an environment file is left after the read");
    fuzz::checkSuccess(state, before);
  } catch (const Failure& failure) {
    fuzz::checkMessage(failure.message());
    // The files before the one found wrong are gone; it and the later ones are untouched.
    bool reachedFailing = false;
    for (const char* name : fuzz::kOrder) {
      if (before.count(name) == 0) continue;
      const bool kept = files.files.count(name) != 0;
      if (reachedFailing || kept) {
        fuzz::check(kept && files.files[name] == before.at(name), "a later file was touched");
        reachedFailing = true;
      }
    }
    fuzz::check(reachedFailing, "a failed read left none of its files");
  }
  return 0;
}
