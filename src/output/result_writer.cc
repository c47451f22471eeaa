// Writes the result tables of a run as tab-separated text, one buffered file at a time,
// each put under its name once it is whole.
#include "output/result_writer.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "output/number_format.h"
#include "platform/cancellation.h"
#include "platform/failure.h"

namespace zelquin {
namespace {

// Bytes gathered before they are handed to the file layer in one write: 64 KiB for a file's
// first MiB, 1 MiB from then on, since every write also costs the file system a fixed
// amount (at 24,000 h 1 MiB chunks take 4 % off the whole run, against 64 KiB ones; the
// small files of a short run would pay for mapping the large buffer instead).
constexpr std::size_t kFirstChunk = std::size_t{64} * 1024;
constexpr std::size_t kLargeChunk = std::size_t{1024} * 1024;

// One result file being written: created under its temporary name, text gathered in a
// buffer and handed over in chunks, so that no value costs an allocation or a call into the
// file layer. A stop asked of the run is noticed before every chunk. Failures of the file
// layer pass through unchanged.
class ResultFile {
 public:
  ResultFile(FileSystem& files, const std::string& name, const Cancellation* cancellation)
      : buffer_(std::make_unique_for_overwrite<char[]>(kFirstChunk + kMaxFixedLength)),
        cancellation_(cancellation),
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
  // Writes what is left and completes the file under its temporary name.
  void finish() {
    flush();
    file_->finish();
  }
  // Renames the completed file over its name.
  void replace() { file_->close(); }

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
    checkStop(cancellation_);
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
  const Cancellation* cancellation_;
  std::unique_ptr<OutputFile> file_;
  std::size_t used_ = 0;
};

// The result files of one run put in place: each is written whole under its temporary name
// and then renamed over its own, in the order of writing. The outcome of a search replaces
// its seed as a pair: "Time.txt", complete, waits until "Data.txt" is complete too, so that
// a stop leaves under the two names either the seed or the outcome.
//
// A stop (Stopped) leaves every name as it was: the temporaries go, nothing is deleted. A
// failure deletes the file whose writing it ended (not when the creation failed: a file
// that was there stays), so that no result of an earlier job passes for this one's and its
// room on a full disk is free for the message; a file that was complete before the failure
// is put in place, as it would have been already. A failure of that deletion or of that
// late rename is not reported over the failure that caused it.
class ResultFiles {
 public:
  ResultFiles(RunState& state, FileSystem& files) : state_(state), files_(files) {}

  template <typename Fill>
  void write(const std::string& name, Fill fill) {
    bool created = false;
    try {
      ResultFile file(files_, name, state_.cancellation);
      created = true;
      fill(file);
      file.finish();
      if (waitsForOtherSeedFile(name)) {
        waiting_.emplace(std::move(file), name);
        return;
      }
      checkStop(state_.cancellation);
      replaceWaiting();
      replace(file, name);
    } catch (const Stopped&) {
      throw;
    } catch (...) {
      if (created) removeQuietly(name);
      try {
        replaceWaiting();
      } catch (...) {
      }
      throw;
    }
  }

 private:
  // A kept seed file that another kept seed file follows: its outcome waits for that one's.
  bool waitsForOtherSeedFile(const std::string& name) const {
    const std::vector<std::string>& kept = state_.results.seedKept;
    const auto found = std::find(kept.begin(), kept.end(), name);
    return found != kept.end() && found + 1 != kept.end();
  }
  // Puts the waiting file in place; a failure deletes what its name held.
  void replaceWaiting() {
    if (!waiting_) return;
    std::pair<ResultFile, std::string> waiting = std::move(*waiting_);
    waiting_.reset();
    try {
      replace(waiting.first, waiting.second);
    } catch (...) {
      removeQuietly(waiting.second);
      throw;
    }
  }
  void replace(ResultFile& file, const std::string& name) {
    file.replace();
    state_.results.replaced.push_back(name);
    forgetSeed(name);
  }
  void removeQuietly(const std::string& name) {
    try {
      files_.remove(name);
    } catch (const Failure&) {
    }
    forgetSeed(name);
  }
  void forgetSeed(const std::string& name) { std::erase(state_.results.seedKept, name); }

  RunState& state_;
  FileSystem& files_;
  std::optional<std::pair<ResultFile, std::string>> waiting_;
};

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

void writeTable(ResultFiles& results, const std::string& name, const Table& table, Layout layout) {
  results.write(name, [&](ResultFile& file) { writeValues(file, table, layout); });
}

// The stored lines exactly as they are, each with whatever line end it had.
void writeLines(ResultFiles& results, const std::string& name,
                const std::vector<std::string>& lines) {
  results.write(name, [&](ResultFile& file) {
    for (const std::string& line : lines) file.text(line);
  });
}

// A header of the perturbed parameter numbers, then their sampled values row by row.
void writeParameters(ResultFiles& results, const std::string& name,
                     const std::vector<double>& numbers, const Table& table) {
  results.write(name, [&](ResultFile& file) {
    writeRow(file, numbers, kRowPerLine);
    writeValues(file, table, kRowPerLine);
  });
}

}  // namespace

void WriteResultFiles(RunState& state, FileSystem& files) {
  ResultFiles results(state, files);
  writeTable(results, "Time.txt", state.TIME_POINTS, kValuePerLine);
  writeTable(results, "Data.txt", state.RESULTS, kRowPerLine);
  if (state.HAS_LD > 0) writeTable(results, "LD.txt", state.LD_CYCLE, kRowPerLine);
  if (state.HAS_TEMP > 0) writeTable(results, "Temp.txt", state.TEMP_CYCLE, kValuePerLine);
  if (state.HAS_VERN > 0) writeLines(results, "Vern.txt", state.VERN_VALS);
  if (!state.PETURBED_PARAMS.empty()) {
    writeParameters(results, "ParamVals.txt", state.PETURBED_PARAMS, state.PARAMETERS);
  }
}

}  // namespace zelquin
