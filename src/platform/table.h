// A table of doubles with a planned size: rows beyond those written read as zeros, so a
// table planned for many rows costs memory only for the rows that are actually produced.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zelquin {

class Table {
 public:
  Table() = default;
  // A table of `rows` zero rows of `cols` columns; nothing is allocated for them.
  Table(std::uint64_t rows, std::size_t cols) : rows_(rows), cols_(cols) {}

  std::uint64_t rows() const { return rows_; }
  std::size_t cols() const { return cols_; }
  bool empty() const { return rows_ == 0; }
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
        data_.resize((index + 1) * cols_, 0.0);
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
  std::uint64_t rows_ = 0;
  std::size_t cols_ = 0;
  std::size_t stored_ = 0;    // stored rows of a table without columns
  std::vector<double> data_;  // row-major, storedRows() rows
};

}  // namespace zelquin
