// What a run that reaches its memory limit is told, for the causes the rows can show.
#include "engine/memory_limit_message.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/memory_budget.h"

namespace zelquin {
namespace {

// The expected texts give limits in units of kMegabyte, so this one reads "2048 MB". Half a unit
// reads "0.5 MB", and 220 units plus 1 still read "220 MB".
constexpr std::uint64_t k2GiB = 2048 * MemoryBudget::kMegabyte;
const std::string kStart = "The run has reached its memory limit of ";
// Starts with a space because it follows a finished sentence. The address-space row leaves it out,
// since there the text names ulimit -v as what to raise.
const std::string kRaise = " A \"maxMemoryMB\" line in \"Settings.txt\" raises the limit.";

struct MessageCase {
  const char* what;
  // Filled by position: solver, whether it is explicit, limit, span start and end, time reached,
  // rows, values per row, MaxStep, Refine. Neighbouring numbers convert silently if swapped, so
  // keep the order.
  MemoryLimitReached facts;
  std::string expected;
};

TEST(MemoryLimitMessageTest, SaysWhereTheRunGotAndWhatTheRowsShow) {
  // The average step is the time covered over the steps taken, which are the rows after the first
  // divided by whole Refine. In the backward row, 1001 rows at Refine 2.5 (counted as 2) make 500
  // steps over 0.5, hence 0.001, equal to MaxStep; an uncut 2.5 would give 400 steps of 0.00125. A
  // single row leaves no step to average, so no cause is named.
  const MessageCase cases[] = {
      {"an explicit solver far below MaxStep, over a run of millions of such steps",
       {"ode45", true, MemoryLimit{k2GiB}, 0, 12, 5.98856, 8388608, 14, 1, 1},
       kStart +
           "2048 MB at time t = 5.98856, with 8388608 result rows of 14 values. The steps "
           "average 7.1e-07, far below MaxStep (1): the problem looks stiff for ode45, an "
           "explicit solver, so a stiff solver may do." +
           kRaise},
      {"steps as short as MaxStep",
       {"ode23", true, MemoryLimit{k2GiB}, 0, 48, 0.838861, 8388608, 14, 1e-7, 1},
       kStart +
           "2048 MB at time t = 0.838861, with 8388608 result rows of 14 values. The steps "
           "average 1e-07, as short as MaxStep (1e-07) allows: a larger MaxStep may do." +
           kRaise},
      {"many points per step, ordinary steps",
       {"ode45", true, MemoryLimit{k2GiB}, 0, 48, 0.426924, 8388608, 14, 1, 1e6},
       kStart +
           "2048 MB at time t = 0.426924, with 8388608 result rows of 14 values. Each step "
           "delivers Refine (1000000) points: a smaller Refine needs fewer rows." +
           kRaise},
      {"wide rows, ordinary steps",
       {"ode45", true, MemoryLimit{220 * MemoryBudget::kMegabyte + 1}, 0, 48, 15.1132, 129, 1000013,
        1, 1},
       kStart + "220 MB at time t = 15.1132, with 129 result rows of 1000013 values." + kRaise},
      {"an implicit solver is not told the problem looks stiff",
       {"ode15s", false, MemoryLimit{k2GiB}, 0, 12, 5.98856, 8388608, 14, 1, 1},
       kStart + "2048 MB at time t = 5.98856, with 8388608 result rows of 14 values." + kRaise},
      {"a fraction of Refine counts whole; one row shows no steps",
       {"ode45", true, MemoryLimit{MemoryBudget::kMegabyte / 2}, 10, 20, 10, 1, 3, 1, 2.9},
       kStart + "0.5 MB at time t = 10, with 1 result rows of 3 values." + kRaise},
      {"backward, a later span, Refine 2",
       {"ode45", true, MemoryLimit{k2GiB}, 48, 0, 47.5, 1001, 14, 1e-3, 2.5},
       kStart +
           "2048 MB at time t = 47.5, with 1001 result rows of 14 values. The steps "
           "average 0.001, as short as MaxStep (0.001) allows: a larger MaxStep may do." +
           kRaise},
      {"a limit that the address-space limit leaves",
       {"ode15s", false,
        MemoryLimit{142 * MemoryBudget::kMegabyte, MemoryLimit::Origin::kAddressSpace, 0,
                    256 * MemoryBudget::kMegabyte},
        0, 12, 5.98856, 8388608, 14, 1, 1},
       kStart + "142 MB at time t = 5.98856, with 8388608 result rows of 14 values. It is what the "
                "process's address-space limit (ulimit -v, 256 MB) leaves, less a margin: a larger "
                "address-space limit raises it."},
  };
  // Comparing the whole text also catches a hint that should be absent. EXPECT_EQ lets the
  // remaining rows run after a mismatch, and `what` tells which one failed.
  for (const MessageCase& c : cases) EXPECT_EQ(memoryLimitMessage(c.facts), c.expected) << c.what;
}

}  // namespace
}  // namespace zelquin
