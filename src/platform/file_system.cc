// POSIX implementation of the file layer, and the fault-injecting wrapper used by tests.
#include "platform/file_system.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/cancellation.h"
#include "platform/failure.h"
#include "platform/quoted_text.h"

namespace zelquin {
namespace {

std::string notRegularForWriting(const std::string& name) {
  return "Cannot write " + quote(name) + ": it is not a regular file.";
}

// The system's English description of `error`, as strerror gives it in the "C" locale:
// strerror itself follows the process's locale (a host that runs jobs in process may have
// set one) and, for an unknown number, writes into a buffer that threads share.
std::string errorText(int error) {
  if (const char* description = ::strerrordesc_np(error)) return description;
  return "Unknown error " + std::to_string(error);
}

[[noreturn]] void failWithErrno(const std::string& what, const std::string& name, int error) {
  throw Failure(what + " " + quote(name) + ": " + errorText(error) + ".");
}

// Holds the stop signals back for as long as it lives (on this thread), then lets through
// any that came meanwhile.
class StopSignalsHeld {
 public:
  StopSignalsHeld() {
    sigset_t stops;
    ::sigemptyset(&stops);
    for (const int signal : kStopSignals) ::sigaddset(&stops, signal);
    ::pthread_sigmask(SIG_BLOCK, &stops, &before_);
  }
  ~StopSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

class DiskOutputFile final : public OutputFile {
 public:
  DiskOutputFile(int fd, std::string temporary, std::string name)
      : fd_(fd), temporary_(std::move(temporary)), name_(std::move(name)) {}
  ~DiskOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (!replaced_) ::unlink(temporary_.c_str());
  }
  void write(std::string_view chunk) override {
    while (!chunk.empty()) {
      const ssize_t written = ::write(fd_, chunk.data(), chunk.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        failWithErrno("Cannot write to", name_, errno);
      }
      chunk.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  void finish() override {
    if (fd_ < 0) return;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) failWithErrno("Cannot close", name_, errno);
  }
  void close() override {
    finish();
    const StopSignalsHeld held;
    if (::rename(temporary_.c_str(), name_.c_str()) != 0) {
      failWithErrno("Cannot replace", name_, errno);
    }
    replaced_ = true;
  }

 private:
  int fd_;
  std::string temporary_;
  std::string name_;
  bool replaced_ = false;
};

class CountingOutputFile final : public OutputFile {
 public:
  CountingOutputFile(FaultInjectingFileSystem& owner, std::unique_ptr<OutputFile> inner,
                     std::string name)
      : owner_(owner), inner_(std::move(inner)), name_(std::move(name)) {}
  void write(std::string_view chunk) override {
    owner_.count("write to", name_);
    inner_->write(chunk);
  }
  void finish() override {
    if (finished_) return;
    owner_.count("close", name_);
    inner_->finish();
    finished_ = true;
  }
  void close() override {
    finish();
    owner_.count("replace", name_);
    inner_->close();
  }

 private:
  FaultInjectingFileSystem& owner_;
  std::unique_ptr<OutputFile> inner_;
  std::string name_;
  bool finished_ = false;
};

}  // namespace

std::string temporaryName(const std::string& name) {
  return "." + name + ".zq-" + std::to_string(::getpid());
}

std::string toTextMode(std::string bytes) {
  std::size_t out = 0;
  for (std::size_t in = 0; in < bytes.size(); ++in) {
    if (bytes[in] == '\r' && in + 1 < bytes.size() && bytes[in + 1] == '\n') continue;
    bytes[out++] = bytes[in];
  }
  bytes.resize(out);
  return bytes;
}

FileKind DiskFileSystem::kind(const std::string& name) {
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0) return FileKind::kMissing;
  return S_ISREG(info.st_mode) ? FileKind::kRegular : FileKind::kOther;
}

std::string FileSystem::readTextBounded(const std::string& name, const ReadGrowth& beforeGrowth) {
  std::string text = readText(name);
  if (beforeGrowth) beforeGrowth(text.capacity(), text.capacity());
  return text;
}

std::string DiskFileSystem::readText(const std::string& name) { return readTextBounded(name, {}); }

std::string DiskFileSystem::readTextBounded(const std::string& name,
                                            const ReadGrowth& beforeGrowth) {
  // O_NONBLOCK keeps a pipe of that name from stalling the open; anything that is not a
  // regular file is refused before a single byte is read.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) failWithErrno("Cannot open", name, errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw Failure("Cannot read " + quote(name) + ": it is not a regular file.");
  }
  std::string bytes;
  // Room for `needed` bytes, told first.
  const auto makeRoom = [&](std::size_t needed) {
    if (needed <= bytes.capacity()) return;
    const std::size_t capacity = std::max(needed, 2 * bytes.capacity());
    // While the text moves into the new block the old one is held too (none before the
    // first byte).
    if (beforeGrowth)
      beforeGrowth(capacity, bytes.empty() ? capacity : capacity + bytes.capacity());
    bytes.reserve(capacity);
  };
  try {
    if (info.st_size > 0) makeRoom(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got == 0) break;
      if (got < 0) {
        if (errno == EINTR) continue;
        failWithErrno("Cannot read", name, errno);
      }
      makeRoom(bytes.size() + static_cast<std::size_t>(got));
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) failWithErrno("Cannot close", name, errno);
  return toTextMode(std::move(bytes));
}

std::unique_ptr<OutputFile> DiskFileSystem::create(const std::string& name) {
  // The name is looked at, never opened: a file or a link there is replaced by the rename
  // that closes the new file; anything else stays as it is.
  struct stat info {};
  if (::lstat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
    throw Failure(notRegularForWriting(name));
  }
  // O_EXCL: whatever lies at the temporary's name (left by a killed process of the same id,
  // or a link put there) is neither followed nor written into, but removed and made anew.
  const std::string temporary = temporaryName(name);
  constexpr int kNewFile = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
  int fd = ::open(temporary.c_str(), kNewFile, 0666);
  if (fd < 0 && errno == EEXIST && ::unlink(temporary.c_str()) == 0) {
    fd = ::open(temporary.c_str(), kNewFile, 0666);
  }
  if (fd < 0) failWithErrno("Cannot open", name, errno);
  return std::make_unique<DiskOutputFile>(fd, temporary, name);
}

void DiskFileSystem::remove(const std::string& name) {
  if (::unlink(name.c_str()) != 0) failWithErrno("Cannot delete", name, errno);
}

std::string FaultInjectingFileSystem::failureMessage(std::size_t k, const std::string& operation) {
  return "Injected failure of operation " + std::to_string(k) + " (" + operation + ").";
}

void FaultInjectingFileSystem::count(const std::string& what, const std::string& name) {
  const std::string operation = what + " " + quote(name);
  if (observer) observer(operation);
  ++count_;
  const bool fails = failing_ != 0 && (count_ == failing_ ||
                                       (faults_ == Faults::kThatOneAndLater && count_ > failing_));
  if (fails) throw Failure(failureMessage(count_, operation));
}

FileKind FaultInjectingFileSystem::kind(const std::string& name) {
  count("look up", name);
  return inner_.kind(name);
}

std::string FaultInjectingFileSystem::readText(const std::string& name) {
  count("read", name);
  return inner_.readText(name);
}

std::string FaultInjectingFileSystem::readTextBounded(const std::string& name,
                                                      const ReadGrowth& beforeGrowth) {
  count("read", name);
  return inner_.readTextBounded(name, beforeGrowth);
}

std::unique_ptr<OutputFile> FaultInjectingFileSystem::create(const std::string& name) {
  count("create", name);
  return std::make_unique<CountingOutputFile>(*this, inner_.create(name), name);
}

void FaultInjectingFileSystem::remove(const std::string& name) {
  count("delete", name);
  inner_.remove(name);
}

}  // namespace zelquin
