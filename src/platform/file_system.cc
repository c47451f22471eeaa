// POSIX implementation of the file layer, and the fault-injecting wrapper used by tests.
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/failure.h"
#include "platform/quoted_text.h"

namespace zelquin {
namespace {

std::string notRegularForWriting(const std::string& name) {
  return "Cannot write " + quote(name) + ": it is not a regular file.";
}

[[noreturn]] void failWithErrno(const std::string& what, const std::string& name, int error) {
  throw Failure(what + " " + quote(name) + ": " + std::strerror(error) + ".");
}

class DiskOutputFile final : public OutputFile {
 public:
  DiskOutputFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~DiskOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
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
  void close() override {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) failWithErrno("Cannot close", name_, errno);
  }

 private:
  int fd_;
  std::string name_;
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
  void close() override {
    owner_.count("close", name_);
    inner_->close();
  }

 private:
  FaultInjectingFileSystem& owner_;
  std::unique_ptr<OutputFile> inner_;
  std::string name_;
};

}  // namespace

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
  // As for reading, O_NONBLOCK keeps a pipe from stalling the open: without a reader it
  // fails at once (ENXIO), with one it opens and is refused below, before a byte is written.
  // O_TRUNC does not apply to pipes and devices, so the attempt changes nothing of theirs.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    if (kind(name) == FileKind::kOther) throw Failure(notRegularForWriting(name));
    failWithErrno("Cannot open", name, error);
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw Failure(notRegularForWriting(name));
  }
  // Most file systems ignore O_NONBLOCK on regular files; cleared so that no write can
  // answer EAGAIN, which the writer would take for a failure.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    failWithErrno("Cannot open", name, error);
  }
  return std::make_unique<DiskOutputFile>(fd, name);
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
