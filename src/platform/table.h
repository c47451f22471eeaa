// A table of doubles with a planned size: rows beyond those written read as zeros, so a
// table planned for many rows costs memory only for the rows that are actually produced. A
// table of the run is charged to the run's memory budget: its planned rows when it is made
// (the run may fill them), and each growth of its storage before it happens.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/memory_budget.h"

namespace zelquin {

class Table {
 public:
  Table() = default;
  // A table of `rows` zero rows of `cols` columns; nothing is allocated for them.
  Table(std::uint64_t rows, std::size_t cols) : rows_(rows), cols_(cols) {}
  // The same, charged to `budget`: the planned rows at once, and every growth of the stored
  // rows beyond them before it happens. Throws the budget's Failure when the planned rows,
  // or later a growth, do not fit.
  Table(std::uint64_t rows, std::size_t cols, const MemoryBudget& budget)
      : rows_(rows), cols_(cols), charge_(budget) {
    charge_.raiseTo(bytesOf(bytesOf(rows, cols), sizeof(double)));
  }

  std::uint64_t rows() const { return rows_; }
  std::size_t cols() const { return cols_; }
  bool empty() const { return rows_ == 0; }
  // The bytes charged to the budget for this table (0 without one).
  std::uint64_t chargedBytes() const { return charge_.bytes(); }
  // Rows held in memory; rows from here to rows() are zeros.
  std::size_t storedRows() const { return cols_ == 0 ? stored_ : data_.size() / cols_; }

  // Entry (row, col), both 0-based.
  double at(std::uint64_t row, std::size_t col) const {
    return row < storedRows() ? data_[static_cast<std::size_t>(row) * cols_ + col] : 0.0;
  }
  // Row `row` (0-based) as stored; only for row < storedRows().
  std::span<const double> row(std::size_t row) const { return {data_.data() + row * cols_, cols_}; }

  // Writes row `row` (0-based). Rows between the stored ones and `row` become zeros, and a
  // row past the last one extends the table by that row.
  void setRow(std::uint64_t row, std::span<const double> values) {
    const std::size_t index = static_cast<std::size_t>(row);
    if (index >= storedRows()) {
      if (cols_ == 0) {
        stored_ = index + 1;
      } else {
        const std::size_t count = (index + 1) * cols_;
        if (count > data_.capacity()) reserve(count);
        data_.resize(count, 0.0);
      }
    }
    std::copy_n(values.begin(), std::min(values.size(), cols_), data_.data() + index * cols_);
    rows_ = std::max<std::uint64_t>(rows_, row + 1);
  }
  // Appends a row at the bottom of a fully stored table (the schedule readers).
  void appendRow(std::span<const double> values) { setRow(rows_, values); }

  // Cuts the table to its first `count` rows when it has more; all columns are kept.
  void trimTo(std::uint64_t count) {
    if (rows_ <= count) return;
    rows_ = count;
    if (storedRows() > count) {
      if (cols_ == 0) {
        stored_ = static_cast<std::size_t>(count);
      } else {
        data_.resize(static_cast<std::size_t>(count) * cols_);
      }
    }
  }

 private:
  // Room for at least `values` values, by doubling, charged first: the table then holds the
  // new block, and while its rows move into it, the old one as well. Kept out of line, so
  // that writing a row stays small enough to be inlined.
  [[gnu::noinline]] void reserve(std::size_t values) {
    const std::size_t capacity = std::max(values, 2 * data_.capacity());
    const std::uint64_t oldBytes = bytesOf(data_.capacity(), sizeof(double));
    const std::uint64_t newBytes = bytesOf(capacity, sizeof(double));
    charge_.raiseTo(newBytes, oldBytes + newBytes);
    data_.reserve(capacity);
  }

  std::uint64_t rows_ = 0;
  std::size_t cols_ = 0;
  std::size_t stored_ = 0;    // stored rows of a table without columns
  std::vector<double> data_;  // row-major, storedRows() rows
  MemoryCharge charge_;       // the planned rows and the storage, whichever is more
};

}  // namespace zelquin
