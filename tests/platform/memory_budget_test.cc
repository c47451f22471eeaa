// The memory budget: what it takes, refuses and gives back, the refusal texts, and the
// tables charged to it (planned rows at once, growth by doubling before it happens).
#include "platform/memory_budget.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "platform/messages.h"
#include "platform/table.h"
#include "support/scratch_directory.h"

namespace zelquin {
namespace {

constexpr std::uint64_t kMB = MemoryBudget::kMegabyte;

TEST(MemoryBudgetTest, TakesWhatFitsRefusesWhatDoesNotAndTakesNothingThen) {
  MemoryBudget budget(100);
  budget.charge(60);
  EXPECT_EQ(budget.held(), 60U);
  // 40 bytes are left: 30 fit with 10 more briefly, not with 11.
  EXPECT_EQ(failureOf([&] { budget.charge(30, 11); }),
            "The run needs more memory than its limit of 0.0 MB.");
  EXPECT_EQ(budget.held(), 60U);
  budget.charge(30, 10);
  EXPECT_EQ(budget.held(), 90U);
  EXPECT_EQ(failureOf([&] { budget.charge(MemoryBudget::kUnlimited); }),
            "The run needs more memory than its limit of 0.0 MB.");
  budget.release(50);
  EXPECT_EQ(budget.held(), 40U);
  budget.release(1000);  // never below nothing
  EXPECT_EQ(budget.held(), 0U);
  // A limit lowered below what is held refuses every further byte.
  budget.charge(80);
  budget.setLimit(50);
  EXPECT_NE(failureOf([&] { budget.charge(1); }), "(no failure)");
}

TEST(MemoryBudgetTest, ARefusalSpeaksForAsLongAsItsScopeLasts) {
  MemoryBudget budget(2048 * kMB);
  budget.charge(2000 * kMB);
  const auto refused = [&] { return failureOf([&] { budget.charge(100 * kMB); }); };
  {
    const ScopedRefusal outer(budget, [](const MemoryLimit& limit) {
      return "Reading needs more than " + limitText(limit) + ".";
    });
    {
      const ScopedRefusal inner(budget, [](const MemoryLimit&) { return std::string("inner"); });
      EXPECT_EQ(refused(), "inner");
    }
    EXPECT_EQ(refused(), "Reading needs more than 2048 MB.");
  }
  EXPECT_EQ(refused(), "The run needs more memory than its limit of 2048 MB.");
}

TEST(MemoryBudgetTest, ChargesAreGivenBackWhenTheirHolderGoes) {
  MemoryBudget budget(1000);
  {
    MemoryCharge charge(budget);
    charge.raiseTo(300);
    charge.raiseTo(200);  // holds what it holds
    EXPECT_EQ(charge.bytes(), 300U);
    // 700 are left: growing to 500 while 900 are held briefly fits, to 1000 briefly not.
    charge.raiseTo(500, 900);
    EXPECT_EQ(budget.held(), 500U);
    EXPECT_NE(failureOf([&] { charge.raiseTo(600, 1001); }), "(no failure)");
    EXPECT_EQ(charge.bytes(), 500U);

    MemoryCharge copy(charge);  // holds as much again
    EXPECT_EQ(budget.held(), 1000U);
    MemoryCharge moved(std::move(copy));
    EXPECT_EQ(copy.bytes(), 0U);
    EXPECT_EQ(budget.held(), 1000U);
    moved.reset();
    EXPECT_EQ(budget.held(), 500U);
    charge.add(100);
    EXPECT_EQ(budget.held(), 600U);
  }
  EXPECT_EQ(budget.held(), 0U);
  MemoryCharge unbudgeted;  // only counts
  unbudgeted.raiseTo(MemoryBudget::kUnlimited);
  EXPECT_EQ(unbudgeted.bytes(), MemoryBudget::kUnlimited);
}

TEST(MemoryBudgetTest, SizesReadInMegabytes) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 MB"},
      {kMB / 2, "0.5 MB"},
      {2048 * kMB, "2048 MB"},
      {kMB + 1, "1.0 MB"},
      {99 * kMB + kMB / 4, "99.2 MB"},
      {100 * kMB + 1, "100 MB"},
  };
  for (const auto& c : cases) EXPECT_EQ(megabytesText(c.bytes), c.text) << c.bytes;
  EXPECT_EQ(bytesOf(3, 8), 24U);
  EXPECT_EQ(bytesOf(MemoryBudget::kUnlimited / 4, 8), MemoryBudget::kUnlimited);
}

// A limit shows as it was set, and its messages end with what would raise it: the setting
// where a larger value does, else the process's limit that leaves no more.
TEST(MemoryBudgetTest, ALimitSaysWhereItComesFromAndWhatRaisesIt) {
  using Origin = MemoryLimit::Origin;
  const std::string raiseSetting(messages::kRaiseMemoryLimit);
  const struct {
    std::uint64_t bytes;
    Origin origin;
    double askedMB;
    std::uint64_t processLimit;
    std::string text;
    std::string advice;
  } cases[] = {
      {2048 * kMB, Origin::kBuiltIn, 0, 0, "2048 MB", raiseSetting},
      {8 * kMB, Origin::kSetting, 8, 0, "8 MB", raiseSetting},
      {1049 * kMB + kMB / 4, Origin::kSetting, 1049.25, 0, "1049.25 MB", raiseSetting},
      // Too small for a whole byte: what was asked, not "0 MB".
      {0, Origin::kSetting, 1e-300, 0, "1e-300 MB", raiseSetting},
      {0, Origin::kAddressSpace, 0, 12 * kMB, "0 MB",
       " It is what the process's address-space limit (ulimit -v, 12 MB) leaves, less a "
       "margin: a larger address-space limit raises it."},
      {45 * kMB + kMB / 2, Origin::kDataSegment, 0, 80 * kMB, "45.5 MB",
       " It is what the process's data-segment limit (ulimit -d, 80 MB) leaves, less a "
       "margin: a larger data-segment limit raises it."},
  };
  for (const auto& c : cases) {
    const MemoryLimit limit{c.bytes, c.origin, c.askedMB, c.processLimit};
    EXPECT_EQ(limitText(limit), c.text);
    EXPECT_EQ(raiseLimitAdvice(limit), c.advice) << c.text;
    MemoryBudget budget;
    budget.setLimit(limit);
    EXPECT_EQ(failureOf([&] { budget.charge(MemoryBudget::kUnlimited); }),
              "The run needs more memory than its limit of " + c.text + ".");
  }
  // A quarter of what is left, and at least 16 MB, stays with what no budget counts.
  EXPECT_EQ(roomUnder(256 * kMB, 16 * kMB), 180 * kMB);
  EXPECT_EQ(roomUnder(40 * kMB, 10 * kMB), 14 * kMB);
  EXPECT_EQ(roomUnder(20 * kMB, 10 * kMB), 0U);
  EXPECT_EQ(roomUnder(8 * kMB, 10 * kMB), 0U);
}

// A table of the run holds its planned rows from the start; its storage doubles by adding
// blocks, each charged before it is made. Blocks never move, so a growth holds nothing but
// the new block.
TEST(MemoryBudgetTest, TablesChargeTheirPlannedRowsAndEachGrowth) {
  MemoryBudget budget(16'000);
  {
    Table planned(128, 2, budget);  // rows of 16 bytes
    EXPECT_EQ(budget.held(), 2048U);
    const std::vector<double> row{1, 2};
    for (std::uint64_t r = 0; r < 128; ++r) planned.setRow(r, row);  // within the plan
    EXPECT_EQ(budget.held(), 2048U);
    planned.setRow(128, row);  // storage doubles to 256 rows
    EXPECT_EQ(budget.held(), 4096U);
    EXPECT_EQ(planned.at(128, 1), 2.0);

    // 1, 2, 4, ... 256 rows: 4096 bytes. The next growth, to 512 rows, takes 4096 more and fits
    // (a vector would hold its old block beside the new one while its rows moved: 12288
    // more, which would not); the one after, to 1024 rows, would need 16384 in all.
    Table grown(0, 2, budget);
    std::uint64_t r = 0;
    for (; r < 256; ++r) grown.setRow(r, row);
    EXPECT_EQ(grown.chargedBytes(), 4096U);
    EXPECT_EQ(budget.held(), 8192U);
    for (; r < 512; ++r) grown.setRow(r, row);
    EXPECT_EQ(grown.chargedBytes(), 8192U);
    EXPECT_EQ(budget.held(), 12288U);
    EXPECT_NE(failureOf([&] { grown.setRow(r, row); }), "(no failure)");
    EXPECT_EQ(grown.storedRows(), 512U);  // nothing lost, nothing more charged
    EXPECT_EQ(grown.at(511, 1), 2.0);
    EXPECT_EQ(budget.held(), 12288U);
    grown.trimTo(10);  // the storage stays
    EXPECT_EQ(budget.held(), 12288U);

    // A copy is charged again; a table moved from holds nothing more.
    EXPECT_NE(failureOf([&] { const Table copy(grown); }), "(no failure)");
    EXPECT_EQ(budget.held(), 12288U);
    Table moved(std::move(planned));
    EXPECT_EQ(budget.held(), 12288U);
    EXPECT_EQ(moved.at(128, 1), 2.0);
  }
  EXPECT_EQ(budget.held(), 0U);
  // Planned rows beyond the limit, even beyond what 64 bits count, fail at once.
  EXPECT_NE(failureOf([&] { Table(4'000'000'000ULL, 9, budget); }), "(no failure)");
  EXPECT_NE(failureOf([&] { Table(MemoryBudget::kUnlimited / 2, 9, budget); }), "(no failure)");
  EXPECT_EQ(budget.held(), 0U);
}

// A table made without a budget and given one later is charged as if it had been made with
// it; one that does not fit is refused and stays uncharged.
TEST(MemoryBudgetTest, ATableGivenABudgetLaterChargesItsPlannedRowsOrItsStorage) {
  MemoryBudget budget(4096);
  const std::vector<double> row{1, 2};
  Table planned(128, 2);  // 2048 bytes planned
  planned.setRow(0, row);
  planned.chargeTo(budget);
  EXPECT_EQ(budget.held(), 2048U);
  Table grown(0, 2);
  for (std::uint64_t r = 0; r < 64; ++r) grown.setRow(r, row);  // 1024 bytes stored
  grown.chargeTo(budget);
  EXPECT_EQ(budget.held(), 3072U);
  for (std::uint64_t r = 64; r < 128; ++r) grown.setRow(r, row);  // doubles to 2048
  EXPECT_EQ(budget.held(), 4096U);
  EXPECT_NE(failureOf([&] { grown.setRow(128, row); }), "(no failure)");

  Table tooLarge(1000, 2);
  EXPECT_NE(failureOf([&] { tooLarge.chargeTo(budget); }), "(no failure)");
  EXPECT_EQ(tooLarge.chargedBytes(), 0U);
  EXPECT_EQ(budget.held(), 4096U);
}

}  // namespace
}  // namespace zelquin
