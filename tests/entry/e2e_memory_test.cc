// A job of the built program under a limit of its address space, as a host or a shell may
// set one: the run's own memory limit stays below it, so the job ends with its message in
// "ReturnMsg.txt" rather than with memory refused by the system or a killed process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e_support.h"

namespace zelquin::e2e {
namespace {

TEST(MemoryLimitTest, AnAddressSpaceLimitBelowTheJobsNeedsEndsWithTheMemoryMessage) {
#ifdef ZELQUIN_ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory: no address-space limit "
                  "leaves it room.";
#endif
  // The stiff job would fill its 2048 MB; 256 MB of address space hold a fraction of that.
  constexpr rlim_t kAddressSpace = 256 << 20;
  Files job = standardJob();
  makeStiff(job);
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
  for (const std::string& name : kJobInputs) EXPECT_FALSE(dir.file(name)) << name;
  EXPECT_FALSE(dir.file("Time.txt"));
}

}  // namespace
}  // namespace zelquin::e2e
