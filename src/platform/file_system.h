// The one file layer: every file operation of a job goes through a FileSystem, so that tests
// can make any operation fail and readers can be run on buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zelquin {

// What a name in the working directory denotes.
enum class FileKind { kMissing, kRegular, kOther };

// An open result file. Its bytes go to a hidden temporary beside its name (temporaryName),
// and close() renames that over the name, so that the name only ever holds a whole file:
// the one it held before, or this one. Whatever the name held is replaced, a link too, which
// is never written through. Writes are buffered by the caller; write() hands over a chunk.
// Destroying a file that was not closed removes its temporary and leaves the name as it was.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual void write(std::string_view chunk) = 0;
  // Completes the file under its temporary name (flushed and closed, a failure thrown)
  // without putting it under its name yet: for files that replace their names together.
  // Calling it is optional; a file with nothing to complete does nothing.
  virtual void finish() {}
  // Completes the file unless finish() did, then renames it over its name with the stop
  // signals held back (kStopSignals), so that a stop never falls between the rename and
  // its being known. A failure of either throws, and the name keeps what it held.
  virtual void close() = 0;
};

// The hidden temporary that a result file `name` is written to in the working directory:
// a leading dot, the name, and this process's id, so that it never ends in ".txt" and no
// host takes it for a result.
std::string temporaryName(const std::string& name);

// Told before the text of a read grows: the bytes it holds after the growth, and those it
// holds while the growth lasts (the old block with the new one). May throw, which ends the
// read: the file is closed and nothing is returned.
using ReadGrowth = std::function<void(std::uint64_t bytes, std::uint64_t peak)>;

// Operations on the working directory. Every failing operation throws Failure with a
// message that names the file. Names are plain file names relative to the working
// directory; there is no search path.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Whether `name` exists and is a regular file (kOther: a directory, a pipe, a device).
  virtual FileKind kind(const std::string& name) = 0;
  // Opens `name` for reading in text mode, reads it whole and closes it. Text mode: a
  // carriage return directly before a line feed is dropped. A missing file, one that is not
  // a regular file and a read error all throw.
  virtual std::string readText(const std::string& name) = 0;
  // As readText, telling `beforeGrowth` before each growth of the text, so that the caller
  // can bound what a file of any size takes before it is taken. This default reads the
  // whole text and then tells once: for files that are in memory already.
  virtual std::string readTextBounded(const std::string& name, const ReadGrowth& beforeGrowth);
  // Opens a new file for `name`, written in text mode and put under the name when closed
  // (see OutputFile): the name is never opened, so a file there is not emptied and a link
  // there is not followed. A name that is neither a regular file nor a link is refused and
  // left alone (a pipe would take the results, a directory cannot be replaced).
  virtual std::unique_ptr<OutputFile> create(const std::string& name) = 0;
  // Deletes `name`.
  virtual void remove(const std::string& name) = 0;
};

// The real working directory (the process's current directory).
class DiskFileSystem final : public FileSystem {
 public:
  FileKind kind(const std::string& name) override;
  std::string readText(const std::string& name) override;
  // The first block is the size the file has when it is opened; a file that grows while
  // it is read doubles it.
  std::string readTextBounded(const std::string& name, const ReadGrowth& beforeGrowth) override;
  std::unique_ptr<OutputFile> create(const std::string& name) override;
  void remove(const std::string& name) override;
};

// Which operations a FaultInjectingFileSystem makes fail: the k-th alone (a passing fault),
// or the k-th and every one after it (a disk that went away).
enum class Faults { kThatOneOnly, kThatOneAndLater };

// Wraps another file system and makes its k-th operation (1-based, counting kind, readText,
// create, write, close, replace and remove alike) fail with a Failure; k = 0 makes none
// fail. An output file's completion counts as "close", its rename over its name as
// "replace". For fault-injection tests.
class FaultInjectingFileSystem final : public FileSystem {
 public:
  FaultInjectingFileSystem(FileSystem& inner, std::size_t failingOperation,
                           Faults faults = Faults::kThatOneOnly)
      : inner_(inner), failing_(failingOperation), faults_(faults) {}
  FileKind kind(const std::string& name) override;
  std::string readText(const std::string& name) override;
  std::string readTextBounded(const std::string& name, const ReadGrowth& beforeGrowth) override;
  std::unique_ptr<OutputFile> create(const std::string& name) override;
  void remove(const std::string& name) override;
  // Counts one operation on `name`; throws when it is a failing one.
  void count(const std::string& what, const std::string& name);
  std::size_t operations() const { return count_; }

  // Called before each operation is counted with its description, as the failure of that
  // operation names it ("write to \"Data.txt\""). Tests use it to trace a job.
  std::function<void(const std::string& operation)> observer;
  // The message of the injected failure of operation k described as `operation`.
  static std::string failureMessage(std::size_t k, const std::string& operation);

 private:
  FileSystem& inner_;
  std::size_t failing_;
  Faults faults_;
  std::size_t count_ = 0;
};

// Drops each carriage return that directly precedes a line feed (text-mode reading).
std::string toTextMode(std::string bytes);

}  // namespace zelquin
