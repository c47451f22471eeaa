// Writes the result tables of a run as tab-separated text, one buffered file at a time,
// each put under its name once it is whole.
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
// Room past the chunk: the longest number and the character after it.
constexpr std::size_t kRoom = kMaxFixedLength + 1;

// The buffers of one run's result files, made when the first file that needs each does and
// kept for the files after it: each file would otherwise map fresh pages for its own, and
// the pages of a large buffer cost the run a page fault each (about 250 per file over a
// MiB). Left uninitialised: only what is written is touched.
class WriteBuffers {
 public:
  char* small() {
    if (!small_) small_ = std::make_unique_for_overwrite<char[]>(kFirstChunk + kRoom);
    return small_.get();
  }
  // Null when there is no room for it.
  char* large() noexcept {
    if (!large_) large_.reset(new (std::nothrow) char[kLargeChunk + kRoom]);
    return large_.get();
  }

 private:
  std::unique_ptr<char[]> small_;
  std::unique_ptr<char[]> large_;
};

// One result file being written: created under its temporary name, text gathered in a
// buffer and handed over in chunks, so that no value costs an allocation or a call into the
// file layer. A stop asked of the run is noticed before every chunk. Failures of the file
// layer pass through unchanged.
class ResultFile {
 public:
  ResultFile(FileSystem& files, const std::string& name, const Cancellation* cancellation,
             WriteBuffers& buffers)
      : buffers_(buffers),
        buffer_(buffers.small()),
        cancellation_(cancellation),
        file_(files.create(name)) {}

  void number(double v) {
    used_ = static_cast<std::size_t>(writeFixed(buffer_ + used_, v) - buffer_);
    flushWhenFull();
  }
  // A number and the character after it, with one look at the buffer's room (the chunk
  // leaves room for the longest number and one character more).
  void number(double v, char after) {
    char* end = writeFixed(buffer_ + used_, v);
    *end++ = after;
    used_ = static_cast<std::size_t>(end - buffer_);
    flushWhenFull();
  }
  void character(char c) {
    buffer_[used_++] = c;
    flushWhenFull();
  }
  void text(std::string_view s) {
    while (!s.empty()) {
      const std::size_t n = std::min(s.size(), chunk_ + kRoom - used_);
      std::copy_n(s.data(), n, buffer_ + used_);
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
  // The completed file, to be renamed later.
  std::unique_ptr<OutputFile> release() { return std::move(file_); }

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
    file_->write(std::string_view(buffer_, used_));
    written_ += used_;
    used_ = 0;
  }
  // The large buffer. Without room for it the file goes on in small chunks.
  void grow() {
    if (char* large = buffers_.large()) {
      buffer_ = large;
      chunk_ = kLargeChunk;
    }
  }

  WriteBuffers& buffers_;
  char* buffer_;  // before file_: its allocation cannot fail after the create
  std::size_t chunk_ = kFirstChunk;
  std::size_t written_ = 0;  // bytes handed to the file layer so far
  const Cancellation* cancellation_;
  std::unique_ptr<OutputFile> file_;
  std::size_t used_ = 0;
};

// Records that `name` now holds this run's result.
void recordReplaced(RunContext& context, const std::string& name) {
  context.results.replaced.push_back(name);
  std::erase(context.results.seedKept, name);
}

// Deletes the result `name` whose writing failed, so that no result of an earlier job
// passes for this one's and its room on a full disk is free for the message. A kept seed
// file is left for the end of the failed run to delete once the failure is reported: a
// run that cannot report keeps its seed. A failing deletion is not reported over the
// failure that caused it.
void dropFailedResult(RunContext& context, FileSystem& files, const std::string& name) {
  const std::vector<std::string>& kept = context.results.seedKept;
  if (std::find(kept.begin(), kept.end(), name) != kept.end()) return;
  try {
    files.remove(name);
  } catch (const Failure&) {
  }
}

// Puts the waiting result in place; a failure drops what its name held.
void replaceWaiting(RunContext& context, FileSystem& files) {
  if (!context.results.waiting) return;
  const std::shared_ptr<OutputFile> file = std::move(context.results.waiting);
  const std::string name = std::move(context.results.waitingName);
  context.results.waiting.reset();
  try {
    file->close();
  } catch (...) {
    dropFailedResult(context, files, name);
    throw;
  }
  recordReplaced(context, name);
}

// The result files of one run put in place: each is written whole under its temporary name
// and then renamed over its own, in the order of writing. The outcome of a search replaces
// its seed as a pair: "Time.txt", complete, waits (context.results.waiting) until "Data.txt"
// is complete too, so that a stop leaves under the two names either the seed or the
// outcome.
//
// A stop (Stopped) leaves every name as it was: the temporaries go, nothing is deleted. A
// failure drops the file whose writing it ended (dropFailedResult; nothing when its
// creation failed: a file that was there stays) and leaves a waiting file for the end of
// the failed run to put in place.
template <typename Fill>
void writeResult(RunContext& context, FileSystem& files, WriteBuffers& buffers,
                 const std::string& name, Fill fill) {
  bool created = false;
  try {
    ResultFile file(files, name, context.cancellation, buffers);
    created = true;
    fill(file);
    file.finish();
    const std::vector<std::string>& kept = context.results.seedKept;
    const auto seed = std::find(kept.begin(), kept.end(), name);
    if (seed != kept.end() && seed + 1 != kept.end()) {
      // A seed file that another kept seed file follows: its outcome waits for that one's.
      context.results.waiting = file.release();
      context.results.waitingName = name;
      return;
    }
    checkStop(context.cancellation);
    replaceWaiting(context, files);
    file.replace();
    recordReplaced(context, name);
  } catch (const Stopped&) {
    throw;
  } catch (...) {
    if (created) dropFailedResult(context, files, name);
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
  for (const double v : values) file.number(v, layout.afterValue);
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

void writeTable(RunContext& context, FileSystem& files, WriteBuffers& buffers,
                const std::string& name, const Table& table, Layout layout) {
  writeResult(context, files, buffers, name,
              [&](ResultFile& file) { writeValues(file, table, layout); });
}

// The stored lines exactly as they are, each with whatever line end it had.
void writeLines(RunContext& context, FileSystem& files, WriteBuffers& buffers,
                const std::string& name, const std::vector<std::string>& lines) {
  writeResult(context, files, buffers, name, [&](ResultFile& file) {
    for (const std::string& line : lines) file.text(line);
  });
}

// A header of the perturbed parameter numbers, then their sampled values row by row.
void writeParameters(RunContext& context, FileSystem& files, WriteBuffers& buffers,
                     const std::string& name, const std::vector<double>& numbers,
                     const Table& table) {
  writeResult(context, files, buffers, name, [&](ResultFile& file) {
    writeRow(file, numbers, kRowPerLine);
    writeValues(file, table, kRowPerLine);
  });
}

}  // namespace

void WriteResultFiles(const RunState& state, RunContext& context, FileSystem& files) {
  WriteBuffers buffers;
  writeTable(context, files, buffers, "Time.txt", state.TIME_POINTS, kValuePerLine);
  writeTable(context, files, buffers, "Data.txt", state.RESULTS, kRowPerLine);
  if (state.HAS_LD > 0) {
    writeTable(context, files, buffers, "LD.txt", state.LD_CYCLE, kRowPerLine);
  }
  if (state.HAS_TEMP > 0) {
    writeTable(context, files, buffers, "Temp.txt", state.TEMP_CYCLE, kValuePerLine);
  }
  if (state.HAS_VERN > 0) writeLines(context, files, buffers, "Vern.txt", state.VERN_VALS);
  if (!state.PETURBED_PARAMS.empty()) {
    writeParameters(context, files, buffers, "ParamVals.txt", state.PETURBED_PARAMS,
                    state.PARAMETERS);
  }
}

void settleResultFiles(RunContext& context, FileSystem& files) {
  try {
    replaceWaiting(context, files);
  } catch (const Failure&) {
  }
  std::vector<std::string>& kept = context.results.seedKept;
  while (!kept.empty()) {
    files.remove(kept.front());
    kept.erase(kept.begin());
  }
}

}  // namespace zelquin
