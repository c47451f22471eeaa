// Writes the result tables of a run as tab-separated text, one buffered file at a time.
#include "output/result_writer.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output/number_format.h"
#include "platform/failure.h"

namespace zelquin {
namespace {

// Bytes gathered before they are handed to the file layer in one write: 64 KiB for a file's
// first MiB, 1 MiB from then on, since every write also costs the file system a fixed
// amount (at 24,000 h 1 MiB chunks take 4 % off the whole run, against 64 KiB ones; the
// small files of a short run would pay for mapping the large buffer instead).
constexpr std::size_t kFirstChunk = std::size_t{64} * 1024;
constexpr std::size_t kLargeChunk = std::size_t{1024} * 1024;

// One result file being written: "wt" on creation, text gathered in a buffer and handed
// over in chunks, so that no value costs an allocation or a call into the file layer.
// Failures of the file layer pass through unchanged.
class ResultFile {
 public:
  ResultFile(FileSystem& files, const std::string& name)
      : buffer_(std::make_unique_for_overwrite<char[]>(kFirstChunk + kMaxFixedLength)),
        file_(files.create(name)) {}

  void number(double v) {
    used_ = static_cast<std::size_t>(writeFixed(buffer_.get() + used_, v) - buffer_.get());
    flushWhenFull();
  }
  void character(char c) {
    buffer_[used_++] = c;
    flushWhenFull();
  }
  void text(std::string_view s) {
    while (!s.empty()) {
      const std::size_t n = std::min(s.size(), chunk_ + kMaxFixedLength - used_);
      std::copy_n(s.data(), n, buffer_.get() + used_);
      used_ += n;
      s.remove_prefix(n);
      flushWhenFull();
    }
  }
  // Writes what is left and closes the file; a failure of either throws.
  void close() {
    flush();
    file_->close();
  }
  // Drops the file unclosed, without reporting (the failure that ended it says enough).
  void abandon() { file_.reset(); }

 private:
  // Keeps used_ below the chunk between appends, so that one more number always fits.
  void flushWhenFull() {
    if (used_ >= chunk_) {
      flush();
      if (chunk_ < kLargeChunk && written_ >= kLargeChunk) grow();
    }
  }
  void flush() {
    if (used_ == 0) return;
    file_->write(std::string_view(buffer_.get(), used_));
    written_ += used_;
    used_ = 0;
  }
  // The large buffer, left uninitialised (only what is written is touched). Without room
  // for it the file goes on in small chunks.
  void grow() {
    if (char* large = new (std::nothrow) char[kLargeChunk + kMaxFixedLength]) {
      buffer_.reset(large);
      chunk_ = kLargeChunk;
    }
  }

  std::unique_ptr<char[]> buffer_;  // before file_: its allocation cannot fail after the create
  std::size_t chunk_ = kFirstChunk;
  std::size_t written_ = 0;  // bytes handed to the file layer so far
  std::unique_ptr<OutputFile> file_;
  std::size_t used_ = 0;
};

// Creates the result file `name`, has `fill` write it and closes it. A file whose writing
// failed is deleted before the failure goes on, so that no half-written file passes for a
// result and its room (on a full disk) is free for the message; a failing deletion is not
// reported over the failure that caused it. A failed create touched nothing: a file that
// was there stays.
template <typename Fill>
void writeResultFile(FileSystem& files, const std::string& name, Fill fill) {
  ResultFile file(files, name);
  try {
    fill(file);
    file.close();
  } catch (...) {
    file.abandon();
    try {
      files.remove(name);
    } catch (const Failure&) {
    }
    throw;
  }
}

// How a table is laid out: what follows each value, and whether a line end closes each row.
struct Layout {
  char afterValue;
  bool lineEndAfterRow;
};
constexpr Layout kRowPerLine{'\t', true};     // "%f\t" per value, "\n" per row
constexpr Layout kValuePerLine{'\n', false};  // "%f\n" per value

void writeRow(ResultFile& file, std::span<const double> values, Layout layout) {
  for (const double v : values) {
    file.number(v);
    file.character(layout.afterValue);
  }
  if (layout.lineEndAfterRow) file.character('\n');
}

// The stored rows, then the planned rows that were never stored, as zeros. A table with
// rows but no columns gives one empty line per row when rows end in a line end.
void writeValues(ResultFile& file, const Table& table, Layout layout) {
  const std::size_t stored = table.storedRows();
  for (std::size_t r = 0; r < stored; ++r) writeRow(file, table.row(r), layout);
  if (table.rows() > stored) {
    std::string zeros;
    for (std::size_t c = 0; c < table.cols(); ++c) {
      appendFixed(zeros, 0.0);
      zeros += layout.afterValue;
    }
    if (layout.lineEndAfterRow) zeros += '\n';
    for (std::uint64_t r = stored; r < table.rows(); ++r) file.text(zeros);
  }
}

void writeTable(FileSystem& files, const std::string& name, const Table& table, Layout layout) {
  writeResultFile(files, name, [&](ResultFile& file) { writeValues(file, table, layout); });
}

// The stored lines exactly as they are, each with whatever line end it had.
void writeLines(FileSystem& files, const std::string& name, const std::vector<std::string>& lines) {
  writeResultFile(files, name, [&](ResultFile& file) {
    for (const std::string& line : lines) file.text(line);
  });
}

// A header of the perturbed parameter numbers, then their sampled values row by row.
void writeParameters(FileSystem& files, const std::string& name, const std::vector<double>& numbers,
                     const Table& table) {
  writeResultFile(files, name, [&](ResultFile& file) {
    writeRow(file, numbers, kRowPerLine);
    writeValues(file, table, kRowPerLine);
  });
}

}  // namespace

void WriteResultFiles(const RunState& state, FileSystem& files) {
  writeTable(files, "Time.txt", state.TIME_POINTS, kValuePerLine);
  writeTable(files, "Data.txt", state.RESULTS, kRowPerLine);
  if (state.HAS_LD > 0) writeTable(files, "LD.txt", state.LD_CYCLE, kRowPerLine);
  if (state.HAS_TEMP > 0) writeTable(files, "Temp.txt", state.TEMP_CYCLE, kValuePerLine);
  if (state.HAS_VERN > 0) writeLines(files, "Vern.txt", state.VERN_VALS);
  if (!state.PETURBED_PARAMS.empty()) {
    writeParameters(files, "ParamVals.txt", state.PETURBED_PARAMS, state.PARAMETERS);
  }
}

}  // namespace zelquin
