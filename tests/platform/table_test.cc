// Tables keep their planned size without storing it, and grow and trim without loss.
#include "platform/table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <utility>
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

// Rows in order across the blocks' edges (1, 2, 4, ... rows) read back as written, also
// through a copy, and in the columns and rows of a table with a few or many columns.
TEST(TableTest, RowsAcrossBlockEdgesReadBackAsWritten) {
  const auto value = [](std::uint64_t row, std::size_t col) {
    return double(row) * 16 + double(col);
  };
  for (const std::size_t cols : {std::size_t{1}, std::size_t{3}, std::size_t{9}}) {
    Table table(100, cols);
    std::vector<double> values(cols);
    const std::uint64_t count = 5000;
    for (std::uint64_t r = 0; r < count; ++r) {
      for (std::size_t c = 0; c < cols; ++c) values[c] = value(r, c);
      table.setRow(r, values);
    }
    const Table copy(table);
    for (const Table* t : std::vector<const Table*>{&table, &copy}) {
      ASSERT_EQ(t->storedRows(), count) << cols;
      for (const std::uint64_t r : std::initializer_list<std::uint64_t>{
               0, 63, 64, 127, 128, 255, 256, 511, 512, 1023, 1024, 4095, 4096, 4999}) {
        for (std::size_t c = 0; c < cols; ++c) {
          EXPECT_EQ(t->at(r, c), value(r, c)) << cols << " " << r << " " << c;
          EXPECT_EQ(t->row(std::size_t(r))[c], value(r, c)) << cols << " " << r << " " << c;
        }
      }
      EXPECT_EQ(t->at(count, 0), 0.0);
    }
  }
}

// Rows not written read as zeros: a gap before a row written further down, the columns past
// a short row, and rows written once, trimmed away and then stored again through a gap.
TEST(TableTest, RowsNeverWrittenReadAsZerosEvenWhereStorageWasUsedBefore) {
  Table table(0, 2);
  for (std::uint64_t r = 0; r < 300; ++r) table.setRow(r, std::vector<double>{7, 8});
  table.trimTo(10);
  EXPECT_EQ(table.storedRows(), 10U);
  EXPECT_EQ(table.at(10, 0), 0.0);            // the old row 10 is still in the storage
  table.setRow(200, std::vector<double>{1});  // a gap, and a short row
  for (std::uint64_t r = 10; r < 200; ++r) {
    EXPECT_EQ(table.at(r, 0), 0.0) << r;
    EXPECT_EQ(table.at(r, 1), 0.0) << r;
  }
  EXPECT_EQ(table.at(200, 0), 1.0);
  EXPECT_EQ(table.at(200, 1), 0.0);
  EXPECT_EQ(table.at(9, 1), 8.0);
  table.setRow(200, std::vector<double>{});  // an existing row keeps what is not given
  EXPECT_EQ(table.at(200, 0), 1.0);

  Table far(0, 3);
  far.setRow(1000, std::vector<double>{1, 2, 3});  // several blocks at once
  EXPECT_EQ(far.storedRows(), 1001U);
  EXPECT_EQ(far.at(999, 2), 0.0);
  EXPECT_EQ(far.at(1000, 2), 3.0);

  Table moved(std::move(far));
  EXPECT_EQ(moved.at(1000, 1), 2.0);
  EXPECT_EQ(far.storedRows(), 0U);  // NOLINT(bugprone-use-after-move): left empty
  EXPECT_EQ(far.at(1000, 1), 0.0);  // NOLINT(bugprone-use-after-move)
  far = moved;
  EXPECT_EQ(far.at(1000, 0), 1.0);
  EXPECT_EQ(far.rows(), 1001U);
}

}  // namespace
}  // namespace zelquin
