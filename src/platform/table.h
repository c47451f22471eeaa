// A table of doubles with a planned size: rows beyond those written read as zeros, so a
// table planned for many rows costs memory only for the rows that are actually produced. A
// table of the run is charged to the run's memory budget: its planned rows when it is made
// with the budget or given one (the run may fill them), and each growth of its storage
// before it happens.
//
// The rows live in blocks that never move: the first two hold one row each and every later
// one as many as all before it, so the storage doubles as a vector's would, but a growth only
// adds a block; it copies no row and holds no old block beside the new one. A row's block
// and place follow from the row number by a shift and a bit count, without a division.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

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
  // Draws on `budget` from now on, as if it had been made with it: its planned rows (or its
  // storage, when that holds more) at once, and every later growth before it happens. When
  // they do not fit, throws the budget's Failure and stays as it was.
  void chargeTo(const MemoryBudget& budget) {
    MemoryCharge charge(budget);
    charge.raiseTo(std::max(charge_.bytes(), bytesOf(bytesOf(rows_, cols_), sizeof(double))));
    charge_ = std::move(charge);
  }
  // A copy holds its own blocks and is charged again, like the original.
  Table(const Table& other)
      : rows_(other.rows_), cols_(other.cols_), stored_(other.stored_), charge_(other.charge_) {
    for (unsigned k = 0; k < other.blockCount_; ++k) {
      addBlockStorage();
      const std::size_t first = blockStart(k);
      const std::size_t copied = std::min(stored_, first + blockRows(k)) - std::min(stored_, first);
      std::copy_n(other.blocks_[k].get(), copied * cols_, blocks_[k].get());
    }
  }
  Table& operator=(const Table& other) {
    if (this != &other) *this = Table(other);
    return *this;
  }
  // A table moved from is left empty.
  Table(Table&& other) noexcept { swap(other); }
  Table& operator=(Table&& other) noexcept {
    Table taken(std::move(other));
    swap(taken);
    return *this;
  }

  std::uint64_t rows() const { return rows_; }
  std::size_t cols() const { return cols_; }
  bool empty() const { return rows_ == 0; }
  // The bytes charged to the budget for this table (0 without one).
  std::uint64_t chargedBytes() const { return charge_.bytes(); }
  // Rows held in memory; rows from here to rows() are zeros.
  std::size_t storedRows() const { return stored_; }

  // Entry (row, col), both 0-based.
  double at(std::uint64_t row, std::size_t col) const {
    return row < stored_ ? rowData(static_cast<std::size_t>(row))[col] : 0.0;
  }
  // Row `row` (0-based) as stored; only for row < storedRows().
  std::span<const double> row(std::size_t row) const { return {rowData(row), cols_}; }

  // Writes row `row` (0-based). Rows between the stored ones and `row` become zeros, and a
  // row past the last one extends the table by that row.
  void setRow(std::uint64_t row, std::span<const double> values) {
    const std::size_t index = static_cast<std::size_t>(row);
    if (index >= stored_) {
      // The usual case, the next row written in full into room already there, just counts.
      if (index == stored_ && index < capacity_ && values.size() >= cols_) {
        stored_ = index + 1;
      } else {
        extendTo(index, values.size());
      }
    }
    std::copy_n(values.begin(), std::min(values.size(), cols_), rowData(index));
    rows_ = std::max<std::uint64_t>(rows_, row + 1);
  }
  // Appends a row at the bottom of a fully stored table (the schedule readers).
  void appendRow(std::span<const double> values) { setRow(rows_, values); }

  // Cuts the table to its first `count` rows when it has more; all columns are kept, and so
  // is the storage.
  void trimTo(std::uint64_t count) {
    if (rows_ <= count) return;
    rows_ = count;
    stored_ = std::min(stored_, static_cast<std::size_t>(count));
  }

 private:
  static constexpr unsigned kFirstBlockShift = 0;  // rows in each of the first two blocks, log 2
  static constexpr unsigned kMaxBlocks = 64 - kFirstBlockShift + 1;

  // Block k starts at row 0, 1, 2, 4, ... and holds 1, 1, 2, 4, ... rows (times 2 to the
  // power kFirstBlockShift), so the first block of a wide table of one row holds just that.
  static std::size_t blockOf(std::size_t row) {
    return static_cast<std::size_t>(std::bit_width(row >> kFirstBlockShift));
  }
  static std::size_t blockStart(std::size_t block) {
    return (std::size_t{1} << block >> 1) << kFirstBlockShift;
  }
  static std::size_t blockRows(std::size_t block) {
    return std::size_t{1} << (block == 0 ? 0 : block - 1) << kFirstBlockShift;
  }

  const double* rowData(std::size_t row) const {
    const std::size_t block = blockOf(row);
    return blocks_[block].get() + (row - blockStart(block)) * cols_;
  }
  double* rowData(std::size_t row) {
    return const_cast<double*>(std::as_const(*this).rowData(row));
  }

  // Makes room for row `index`, the rows stored before it zeros and the columns of row
  // `index` past the `given` values zeros too. Kept out of line, so that writing a row stays
  // small enough to be inlined.
  [[gnu::noinline]] void extendTo(std::size_t index, std::size_t given) {
    if (cols_ > 0) {
      while (capacity_ <= index) addBlock();
      for (std::size_t r = stored_; r < index; ++r) std::fill_n(rowData(r), cols_, 0.0);
      if (given < cols_) std::fill_n(rowData(index) + given, cols_ - given, 0.0);
    }
    stored_ = index + 1;
  }

  // One more block, charged first: the storage then holds all blocks up to it. Its values are
  // left as they come, since every row is written (or zeroed) before it is stored.
  void addBlock() {
    const std::size_t block = blockCount_;
    const std::uint64_t rowsAfter = block + 1 < kMaxBlocks
                                        ? std::uint64_t{1} << block << kFirstBlockShift
                                        : MemoryBudget::kUnlimited;
    charge_.raiseTo(bytesOf(bytesOf(rowsAfter, cols_), sizeof(double)));
    addBlockStorage();
  }
  void addBlockStorage() {
    const std::size_t block = blockCount_;
    blocks_[block].reset(new double[blockRows(block) * cols_]);
    ++blockCount_;
    capacity_ = blockStart(block) + blockRows(block);
  }

  void swap(Table& other) noexcept {
    std::swap(rows_, other.rows_);
    std::swap(cols_, other.cols_);
    std::swap(stored_, other.stored_);
    std::swap(capacity_, other.capacity_);
    std::swap(blockCount_, other.blockCount_);
    blocks_.swap(other.blocks_);
    std::swap(charge_, other.charge_);
  }

  std::uint64_t rows_ = 0;
  std::size_t cols_ = 0;
  std::size_t stored_ = 0;    // rows written (or zeroed) from the top
  std::size_t capacity_ = 0;  // rows the blocks hold
  unsigned blockCount_ = 0;
  std::array<std::unique_ptr<double[]>, kMaxBlocks> blocks_;  // row-major within each block
  MemoryCharge charge_;  // the planned rows and the storage, whichever is more
};

}  // namespace zelquin
