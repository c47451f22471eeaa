// Tables keep their planned size without storing it, and grow and trim without loss.
#include "platform/table.h"

#include <gtest/gtest.h>

#include <vector>

namespace zelquin {
namespace {

TEST(TableTest, PlannedRowsReadAsZerosAndCostNothing) {
  const Table table(4'000'000'000ULL, 9);  // far more rows than memory could hold
  EXPECT_EQ(table.rows(), 4'000'000'000ULL);
  EXPECT_EQ(table.storedRows(), 0U);
  EXPECT_EQ(table.at(3'999'999'999ULL, 8), 0.0);
}

TEST(TableTest, RowsWrittenInOrderGrowPastThePlanWithoutLoss) {
  Table table(2, 2);
  for (int row = 0; row < 5; ++row) {
    const std::vector<double> values{double(row), double(-row)};
    table.setRow(std::uint64_t(row), values);
  }
  EXPECT_EQ(table.rows(), 5U);
  for (int row = 0; row < 5; ++row) {
    EXPECT_EQ(table.at(std::uint64_t(row), 0), row);
    EXPECT_EQ(table.at(std::uint64_t(row), 1), -row);
  }
}

TEST(TableTest, TrimCutsOnlyLongerTablesAndKeepsColumns) {
  Table planned(500, 3);
  planned.setRow(0, std::vector<double>{1, 2, 3});
  planned.trimTo(300);
  EXPECT_EQ(planned.rows(), 300U);
  EXPECT_EQ(planned.cols(), 3U);
  EXPECT_EQ(planned.at(0, 2), 3.0);

  Table grown(2, 1);
  for (std::uint64_t row = 0; row < 6; ++row) grown.setRow(row, std::vector<double>{1});
  grown.trimTo(600);
  EXPECT_EQ(grown.rows(), 6U);

  Table noColumns(0, 0);
  noColumns.setRow(2, {});
  EXPECT_EQ(noColumns.rows(), 3U);
  EXPECT_EQ(noColumns.storedRows(), 3U);
  noColumns.trimTo(1);
  EXPECT_EQ(noColumns.rows(), 1U);
}

}  // namespace
}  // namespace zelquin
