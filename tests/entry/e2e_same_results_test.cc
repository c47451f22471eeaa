// The result files of a few jobs, byte for byte as the program wrote them before its
// evaluation, sampling and storage were made faster: every integrator, the output codes,
// the light, temperature and Vern files, parameter and state perturbations, Refine. The
// digests come from tests/fixtures/make_result_digests.py, run on that earlier build; a
// change meant to alter the numbers makes them anew with it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e_support.h"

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

TEST(SameResultsTest, EveryResultFileIsTheSameByteForByte) {
  const std::vector<Expected> jobs = readDigests();
  ASSERT_EQ(jobs.size(), 8U);
  const std::vector<std::string> results = {"Time.txt", "Data.txt",      "LD.txt",       "Temp.txt",
                                            "Vern.txt", "ParamVals.txt", "ReturnMsg.txt"};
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
    for (const std::string& name : results) {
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

}  // namespace
}  // namespace zelquin::e2e
