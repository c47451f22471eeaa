// A job of the built program under a limit of its address space, as a host or a shell may
// set one: the run's own memory limit stays below it, so the job ends with its message in
// "ReturnMsg.txt" rather than with memory refused by the system or a killed process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "e2e_support.h"

namespace zelquin::e2e {
namespace {

// The message says which limit binds and how large it is, and suggests the "maxMemoryMB"
// setting only where a larger value would raise the limit: under a limit of the process,
// none can, even with the setting given.
std::string bindingProcessLimit(const std::string& what, const std::string& command,
                                const std::string& size) {
  return " It is what the process's " + what + " limit (" + command + ", " + size +
         ") leaves, less a margin: a larger " + what + " limit raises it.";
}

TEST(MemoryLimitTest, AnAddressSpaceLimitBelowTheJobsNeedsEndsWithTheMemoryMessage) {
#ifdef ZELQUIN_ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory: no address-space limit "
                  "leaves it room.";
#endif
  // The stiff job would fill its 1000 MB; 256 MB of address space hold a fraction of that.
  constexpr rlim_t kAddressSpace = 256 << 20;
  Files job = standardJob();
  makeStiff(job);
  job["Settings.txt"] += "maxMemoryMB=1000\n";
  JobDirectory dir;
  dir.put(job);
  const Outcome outcome = dir.run({kModel, "48"}, {}, kAddressSpace);
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
  EXPECT_EQ(outcome.out + outcome.err, "");

  const std::string message = dir.file("ReturnMsg.txt").value_or("(no ReturnMsg.txt)");
  const std::string start = "The run has reached its memory limit of ";
  ASSERT_EQ(message.rfind(start, 0), 0U) << message;
  const double limitMB = std::strtod(message.c_str() + start.size(), nullptr);
  EXPECT_GT(limitMB, 64);
  EXPECT_LT(limitMB, 256);
  EXPECT_NE(message.find("the problem looks stiff for ode45"), std::string::npos) << message;
  EXPECT_TRUE(message.ends_with(bindingProcessLimit("address-space", "ulimit -v", "256 MB")))
      << message;
  EXPECT_EQ(message.find("maxMemoryMB"), std::string::npos) << message;
  for (const std::string& name : kJobInputs) EXPECT_FALSE(dir.file(name)) << name;
  EXPECT_FALSE(dir.file("Time.txt"));
}

// Limits of the process that leave nothing: the first input the run keeps does not fit, and
// the limit of 0 MB is explained by the process's limit.
TEST(MemoryLimitTest, AProcessLimitThatLeavesNothingIsNamedWithItsSize) {
#ifdef ZELQUIN_ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory: no limit of the address "
                  "space or of the data segment leaves it room.";
#endif
  constexpr rlim_t kSmall = 16 << 20;  // below the margin kept for what no budget counts
  const std::string start = "\"m.ops\" does not fit in the run's memory limit of 0 MB.";
  for (const bool dataSegment : {false, true}) {
    SCOPED_TRACE(dataSegment ? "ulimit -d" : "ulimit -v");
    Files job = standardJob();
    job["Settings.txt"] += "maxMemoryMB=1000\n";
    JobDirectory dir;
    dir.put(job);
    RunLimits limits;
    std::optional<rlim_t> addressSpace;
    (dataSegment ? limits.dataSegmentBytes : addressSpace) = kSmall;
    const Outcome outcome = dir.run({kModel, "48"}, limits, addressSpace);
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(dir.file("ReturnMsg.txt").value_or("(no ReturnMsg.txt)"),
              start + (dataSegment ? bindingProcessLimit("data-segment", "ulimit -d", "16 MB")
                                   : bindingProcessLimit("address-space", "ulimit -v", "16 MB")));
  }
}

}  // namespace
}  // namespace zelquin::e2e
