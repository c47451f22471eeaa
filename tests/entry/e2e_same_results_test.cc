// The result files of a few jobs, byte for byte as the program wrote them before its
// evaluation, sampling and storage were made faster: every integrator, the output codes,
// the light, temperature and Vern files, parameter and state perturbations, Refine. The
// digests come from tests/fixtures/make_result_digests.py, run on that earlier build; a
// change meant to alter the numbers makes them anew with it. The same jobs run in-process
// with events on every output change no byte either.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e_support.h"
#include "entry/run_driver.h"
#include "entry/run_state.h"
#include "platform/memory_file_system.h"

namespace zelquin::e2e {
namespace {

std::uint64_t fnv1a64(const std::string& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

struct Expected {
  std::string job, model, tmax;
  // file -> (bytes, digest as written in hex)
  std::map<std::string, std::pair<std::size_t, std::string>> files;
};

std::vector<Expected> readDigests() {
  std::ifstream in(std::string(ZELQUIN_SOURCE_DIR) + "/tests/fixtures/result_digests.txt");
  std::vector<Expected> jobs;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    Expected e;
    std::string file, digest;
    std::size_t bytes = 0;
    words >> e.job >> e.model >> e.tmax >> file >> bytes >> digest;
    if (jobs.empty() || jobs.back().job != e.job) jobs.push_back(e);
    jobs.back().files[file] = {bytes, digest};
  }
  return jobs;
}

std::string hex(std::uint64_t value) {
  std::ostringstream out;
  out << std::hex;
  out.width(16);
  out.fill('0');
  out << value;
  return out.str();
}

const std::vector<std::string> kResults = {"Time.txt", "Data.txt",      "LD.txt",       "Temp.txt",
                                           "Vern.txt", "ParamVals.txt", "ReturnMsg.txt"};

TEST(SameResultsTest, EveryResultFileIsTheSameByteForByte) {
  const std::vector<Expected> jobs = readDigests();
  ASSERT_EQ(jobs.size(), 8U);
  for (const Expected& e : jobs) {
    SCOPED_TRACE(e.job);
    Files inputs;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(ZELQUIN_SOURCE_DIR) + "/" + e.job)) {
      inputs[entry.path().filename().string()] = readBytes(entry.path());
    }
    JobDirectory dir;
    dir.put(inputs);
    const Outcome outcome = dir.run({e.model, e.tmax});
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    for (const std::string& name : kResults) {
      const std::optional<std::string> bytes = dir.file(name);
      const auto expected = e.files.find(name);
      if (expected == e.files.end()) {
        EXPECT_FALSE(bytes) << name;
        continue;
      }
      ASSERT_TRUE(bytes) << name;
      EXPECT_EQ(bytes->size(), expected->second.first) << name;
      EXPECT_EQ(hex(fnv1a64(*bytes)), expected->second.second) << name;
    }
  }
}

// The input files of a digest job, in a working directory in memory.
MemoryFileSystem inputsOf(const Expected& e) {
  MemoryFileSystem files;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(ZELQUIN_SOURCE_DIR) + "/" + e.job)) {
    files.files[entry.path().filename().string()] = readBytes(entry.path());
  }
  return files;
}

// The jobs run in-process (the run driver on a working directory in memory) with the peaks
// and troughs of all thirty output codes and the crossings of state 1 through 0.5 located:
// the events are found, and every result file is the same byte for byte.
TEST(SameResultsTest, EventsOnEveryOutputChangeNoByte) {
  const std::vector<Expected> jobs = readDigests();
  ASSERT_EQ(jobs.size(), 8U);
  for (const Expected& e : jobs) {
    SCOPED_TRACE(e.job);
    MemoryFileSystem files = inputsOf(e);
    RunState state;
    RunContext context;
    for (int code = 1; code <= 30; ++code) {
      context.outputEvents.push_back({double(code), OutputEventKind::kPeak, 0});
      context.outputEvents.push_back({double(code), OutputEventKind::kTrough, 0});
    }
    context.outputEvents.push_back({1, OutputEventKind::kRise, 0.5});
    context.outputEvents.push_back({1, OutputEventKind::kFall, 0.5});
    run(state, context, files, e.model, e.tmax);

    // Every day has peaks of state 1 and crossings of 0.5, in the order of time.
    std::size_t peaksOfState1 = 0, crossings = 0;
    for (std::size_t k = 0; k < context.outputEventTimes.size(); ++k) {
      const OutputEventTime& hit = context.outputEventTimes[k];
      if (k > 0) {
        EXPECT_LE(context.outputEventTimes[k - 1].time, hit.time);
      }
      if (hit.event == 0) ++peaksOfState1;
      if (hit.event >= 60) ++crossings;
    }
    const double days = std::stod(e.tmax) / 24;
    EXPECT_GE(double(peaksOfState1), days - 1);
    EXPECT_GE(double(crossings), days - 1);

    for (const std::string& name : kResults) {
      const auto bytes = files.files.find(name);
      const auto expected = e.files.find(name);
      if (expected == e.files.end()) {
        EXPECT_EQ(bytes, files.files.end()) << name;
        continue;
      }
      ASSERT_NE(bytes, files.files.end()) << name;
      EXPECT_EQ(bytes->second.size(), expected->second.first) << name;
      EXPECT_EQ(hex(fnv1a64(bytes->second)), expected->second.second) << name;
    }
  }
}

// The same jobs' result tables before they are written, to the last bit: the files show six
// decimals, so a change in the low bits of a result would pass the tests above. Each digest
// is of one table's doubles as stored (8 bytes each, little-endian, row by row), from
// tests/fixtures/result_table_digests.txt; this test made them on the build before the
// evaluation path was made faster (main at bbaa8b3), and prints the lines it finds when they
// differ.
TEST(SameResultsTest, TheResultTablesAreTheSameToTheLastBit) {
  std::map<std::string, std::string> expected;  // "job table" -> "rows cols digest"
  {
    std::ifstream in(std::string(ZELQUIN_SOURCE_DIR) + "/tests/fixtures/result_table_digests.txt");
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      std::string job, table, rows, cols, digest;
      words >> job >> table >> rows >> cols >> digest;
      expected[job + " " + table] = rows + " " + cols + " " + digest;
    }
  }
  const std::vector<Expected> jobs = readDigests();
  ASSERT_EQ(jobs.size(), 8U);
  std::size_t tables = 0;
  for (const Expected& e : jobs) {
    SCOPED_TRACE(e.job);
    MemoryFileSystem files = inputsOf(e);
    RunState state;
    RunContext context;
    runToTables(state, context, files, e.model, e.tmax);
    const std::pair<const char*, const Table*> named[] = {{"RESULTS", &state.RESULTS},
                                                          {"TIME_POINTS", &state.TIME_POINTS},
                                                          {"LD_CYCLE", &state.LD_CYCLE},
                                                          {"TEMP_CYCLE", &state.TEMP_CYCLE},
                                                          {"PARAMETERS", &state.PARAMETERS}};
    for (const auto& [name, table] : named) {
      if (table->rows() == 0) continue;
      std::string bytes;
      for (std::uint64_t row = 0; row < table->rows(); ++row) {
        for (std::size_t col = 0; col < table->cols(); ++col) {
          const auto bits = std::bit_cast<std::uint64_t>(table->at(row, col));
          for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<char>(bits >> (8 * k)));
        }
      }
      const std::string found = std::to_string(table->rows()) + " " +
                                std::to_string(table->cols()) + " " + hex(fnv1a64(bytes));
      EXPECT_EQ(expected[e.job + " " + name], found)
          << "found: " << e.job << " " << name << " " << found;
      ++tables;
    }
  }
  EXPECT_EQ(tables, expected.size());
}

}  // namespace
}  // namespace zelquin::e2e
